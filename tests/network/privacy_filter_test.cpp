#include "network/src/diagnostics/privacy_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

const std::string M(privacy_marker);

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

struct FilterCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class PrivacyFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PrivacyFilterCases, GivesTheExpectedText) { EXPECT_EQ(privacy_filter(GetParam().input), GetParam().expected); }

std::string case_name(const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; }

// The edge cases that the filter's rules name, in their order.
INSTANTIATE_TEST_SUITE_P(
    RuleEdgeCases, PrivacyFilterCases,
    ::testing::Values(
        FilterCase{"EmptyText", "", ""}, FilterCase{"OnlyControlCharacters", "\n\r\t\x01\x1f\x7f\u0085\u009f", ""},
        FilterCase{"Ipv4WithPortInSentence", "Verbinding met 192.168.1.20:8080 mislukt",
                   "Verbinding met " + M + " mislukt"},
        FilterCase{"KeywordColonValueComma", "password: geheim123, daarna verder", M + ", daarna verder"},
        FilterCase{"KeywordEqualsValueSemicolon", "token=abc123;rest", M + ";rest"},
        FilterCase{"PincodeWithoutSeparatorStays", "pincode 12345 vergeten", "pincode 12345 vergeten"},
        FilterCase{"SongtitelTakesTheRest", "songtitel: Mooi Weer couplet: twee", M},
        FilterCase{"WindowsPathUpToAngleBracket", "Kan C:\\Opnames\\avond 3\\take.wav niet lezen <details>",
                   "Kan " + M + "<details>"},
        FilterCase{"MacAddressWithColons", "Mixer 00:1a:2B:3c:4d:5e gevonden", "Mixer " + M + " gevonden"},
        FilterCase{"SevenDigits", "Code 1234567 fout", "Code " + M + " fout"},
        FilterCase{"UuidWithTwelveDigitGroup", "sessie 123e4567-e89b-42d3-a456-426614174000 weg",
                   "sessie 123e4567-e89b-42d3-a456-" + M + " weg"},
        FilterCase{"LongStraightQuote", "Hij zei \"dit is een zin van ruim dertig tekens lang\" en ging",
                   "Hij zei " + M + " en ging"},
        FilterCase{"LongTypographicQuote", "Titel \u201Cdit is een zin van ruim dertig tekens lang\u201D klaar",
                   "Titel " + M + " klaar"},
        FilterCase{"SyncProtocolLowerCase", "veltar-sync-1 verbonden", M + " verbonden"},
        FilterCase{"PeerProtocolUpperCaseBeforeSemicolon", "VELTAR-PEER-1;verbonden", M + ";verbonden"},
        FilterCase{"FortyLetters", repeat("a", 40), M}, FilterCase{"LettersBeyondTheInputLimit", repeat("a", 2100), M},
        FilterCase{"LongCleanTextKeepsFirst300", repeat("A ", 1100), repeat("A ", 150)},
        FilterCase{"Clean301Characters", repeat("x y ", 75) + "z", repeat("x y ", 75)},
        FilterCase{"MultiByteCutByCharacters", repeat("\u00e9", 301), repeat("\u00e9", 300)}),
    case_name);

// Each pattern at least once, in list order, and the consequences of that order.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PrivacyFilterCases,
    ::testing::Values(
        FilterCase{"ArmouredBlocksEachStopAtTheirOwnEnd",
                   "a -----BEGIN PRIVATE KEY-----\nMIIBVQ\n-----END PRIVATE KEY----- b "
                   "-----begin certificate-----xyz-----end certificate----- c",
                   "a " + M + " b " + M + " c"},
        FilterCase{"SecretKeywordsInBothLanguages", "Wachtwoord = hallo; API-key:xyz api_key=1 secret :s",
                   M + "; " + M + " " + M + " " + M},
        FilterCase{"DeviceCodeWithHashOrNothing", "koppelcode AB-12 gebruiken, Device code#XYZ ok",
                   M + " gebruiken, " + M + " ok"},
        FilterCase{"LyricsKeywordInsideSentence", "Fout in refrein= la la la 192.168.1.1", "Fout in " + M},
        FilterCase{"LyricWithoutS", "Lyric:hallo", M},
        FilterCase{"KeywordJoinedAcrossALineFeed", "pass\nword: geheim", M},
        FilterCase{"ShortQuoteStays", "\"kort citaat van minder dan 30\"", "\"kort citaat van minder dan 30\""},
        FilterCase{"MixedQuotes", "\u201Ctwee soorten aanhalingstekens door elkaar\" x", M + " x"},
        FilterCase{"VendorApiKey", "sleutel " + std::string(build::privacy_key_prefix) + "api03-Ab_x,rest",
                   "sleutel " + M + ",rest"},
        FilterCase{"VendorApiKeyAnyCase", upper_case(build::privacy_key_prefix) + "x", M},
        FilterCase{"CloudProtocolNeedsVersion", "veltar-cloud-2 veltar-cloud-1x", "veltar-cloud-2 " + M},
        FilterCase{"UrlStopsAtAngleBracket", "zie https://example.com/pad?x=1 en <file:///tmp/x>",
                   "zie " + M + " en <" + M + ">"},
        FilterCase{"HomeFolderPathTakesTheRest", "opname in /home/anna/take 7.wav kwijt", "opname in " + M},
        FilterCase{"TempFolderPathAnyCase", "log /TMP/abc<eind>", "log " + M + "<eind>"},
        FilterCase{"Ipv4WithoutPort", "host 10.0.0.2.", "host " + M + "."},
        FilterCase{"Ipv4NeedsBoundaries", "versie 1234.1.1.1 ok", "versie 1234.1.1.1 ok"},
        FilterCase{"Ipv6", "adres 2001:db8::ff00:42:8329 weg", "adres " + M + " weg"},
        FilterCase{"Ipv6NeedsTwoGroupsBeforeDoubleColon", "fe80::1", "fe80::1"},
        FilterCase{"MacAddressWithHyphens", "mac 00-1A-2B-3C-4D-5E.", "mac " + M + "."},
        FilterCase{"Uuid", "id 3f2504e0-4f89-41d3-9a0c-0305e82c3301", "id " + M},
        FilterCase{"Email", "mail anna.de-vries@example.nl nu", "mail " + M + " nu"},
        FilterCase{"PhoneNumber", "Bel +31 (0)20-555 12 34 morgen", "Bel " + M + " morgen"},
        FilterCase{"LongToken", "sleutel AbCdEfGhIjKlMnOpQrStUvWxYz01234+/= rest", "sleutel " + M + " rest"},
        FilterCase{"ThirtyOneTokenCharactersStay", repeat("ab", 15) + "c", repeat("ab", 15) + "c"},
        FilterCase{"DigitsReplacedBeforeEmail", "anna1234567@example.nl", "anna" + M + "@example.nl"},
        FilterCase{"KeywordTakesLongTokenAsOneMarker", "token: " + repeat("Zz", 20) + " klaar", M + " klaar"},
        FilterCase{"MarkerCutAtOutputLimit", repeat("ab ", 96) + "1.2.3.4", repeat("ab ", 96) + "[weggefilter"},
        FilterCase{"PathBeyondTheInputLimitLosesItsBracket", "C:\\" + repeat("x", 2100) + "<zichtbaar", M},
        FilterCase{"ControlCharactersDoNotCountTowardTheInputLimit", repeat("\n", 3000) + repeat("a", 40), M}),
    case_name);

// A keyword whose value is itself a keyword labels the value after it, and a
// word split by the input limit goes whole: neither may leave part of a secret.
INSTANTIATE_TEST_SUITE_P(
    NoSecretLeftBehind, PrivacyFilterCases,
    ::testing::Values(FilterCase{"SecretKeywordBeforeDeviceCode", "password: koppelcode 4711XYZ", M},
                      FilterCase{"ApiKeyBeforeDeviceCode", "api_key= koppelcode QZXWVUTSRQ", M},
                      FilterCase{"DeviceCodeTwice", "koppelcode koppelcode 4711 klaar", M + " klaar"},
                      FilterCase{"SecretKeywordTwice", "token: wachtwoord= geheim, rest", M + ", rest"},
                      FilterCase{"ChainOfKeywords", "secret = api key: device code # pairing-code 99 en", M + " en"},
                      FilterCase{"KeywordAloneStaysTheValue", "password: koppelcode", M},
                      FilterCase{"KeywordBeforeCommaStaysTheValue", "password: koppelcode , x", M + " , x"},
                      FilterCase{"KeywordInsideAWordIsAValue", "password: mijnkoppelcode 4711", M + " 4711"},
                      FilterCase{"SecretKeywordWithoutSeparatorIsAValue", "koppelcode token 4711", M + " 4711"},
                      FilterCase{"TokenCutByTheInputLimit", repeat("1", 2018) + " " + repeat("Qz", 20), M + " " + M},
                      FilterCase{"AddressCutByTheInputLimit", repeat("1", 2033) + " anna@example.nl", M + " " + M},
                      FilterCase{"WordCutAcrossControlCharacters", repeat("1", 2040) + " abcdefg\nh", M + " " + M},
                      FilterCase{"CutAtTheEndOfAWordKeepsIt", repeat("1", 2040) + " abcdefg \n h", M + " abcdefg"},
                      FilterCase{"CutBeforeAWordKeepsTheText", repeat("1", 2040) + " abcdef\u00a0gh",
                                 M + " abcdef\u00a0"}),
    case_name);

// The patterns need Unicode's word characters and white space, case folding
// and the other properties of the dialect in which they are written.
INSTANTIATE_TEST_SUITE_P(
    Dialect, PrivacyFilterCases,
    ::testing::Values(FilterCase{"KelvinSignFoldsToK", "\u212Aoppelcode 1234", M},
                      FilterCase{"LongSFoldsToS", "pa\u017Fsword: x", M},
                      FilterCase{"AccentedLetterIsAWordCharacter", "\u00e9token: geheim", "\u00e9token: geheim"},
                      FilterCase{"CombiningMarkIsAWordCharacter", "e\u0301token: geheim", "e\u0301token: geheim"},
                      FilterCase{"SuperscriptDigitIsNoWordCharacter", "1.2.3.4\u00b2 x", M + "\u00b2 x"},
                      FilterCase{"NoBreakSpaceIsWhiteSpace", "token:\u00a0geheim rest", M + " rest"},
                      FilterCase{"EmSpaceEndsTheValue", "token: abc\u2003rest", M + "\u2003rest"},
                      FilterCase{"MongolianVowelSeparatorIsNoWhiteSpace", "pincode\u180e: 1", "pincode\u180e: 1"},
                      FilterCase{"LineSeparatorDoesNotStopTheDot", "songtekst: a\u2028b", M},
                      FilterCase{"NonLatinLettersAroundAnAddress", "\u0410 10.1.2.3 \u0411",
                                 "\u0410 " + M + " \u0411"}),
    case_name);

// The quote classes and the length cuts, counted in characters, not bytes.
INSTANTIATE_TEST_SUITE_P(
    QuotesAndCuts, PrivacyFilterCases,
    ::testing::Values(
        FilterCase{"QuoteOfExactlyThirty", "\"" + repeat("q", 30) + "\" x", M + " x"},
        FilterCase{"QuoteBodyCountsCharacters", "\"" + repeat("\u00e9", 29) + "\"", "\"" + repeat("\u00e9", 29) + "\""},
        FilterCase{"ClosingQuoteOpensNothing", "\u201D" + repeat("q", 30) + "\u201D",
                   "\u201D" + repeat("q", 30) + "\u201D"},
        FilterCase{"DutchLowQuoteOpensNothing", "\u201E" + repeat("q", 30) + "\u201D",
                   "\u201E" + repeat("q", 30) + "\u201D"},
        FilterCase{"InputLimitCountsCharacters", "C:\\" + repeat("\u00e9", 1500) + "<zichtbaar", M + "<zichtbaar"}),
    case_name);

// The output is settled: a second pass over it finds nothing more to remove,
// also where a replacement or the cut at 300 characters made a new match.
INSTANTIATE_TEST_SUITE_P(SettledOutput, PrivacyFilterCases,
                         ::testing::Values(FilterCase{"MarkerLengthensAQuote", "zei \"ik 1.2.3.4 ben er bijna\" ok",
                                                      "zei " + M + " ok"},
                                           FilterCase{"OutputCutCompletesAnAddress", repeat("ab ", 97) + "x 1.2.3.4y",
                                                      repeat("ab ", 97) + "x [weggef"}),
                         case_name);

// Lines of the input limit built to make the patterns try a long way from
// every start; timing is the benchmark's, the results are checked here.
INSTANTIATE_TEST_SUITE_P(
    HostileLines, PrivacyFilterCases,
    ::testing::Values(FilterCase{"OpeningQuotesOnly", repeat("\u201C", 2048), repeat("\u201C", 300)},
                      FilterCase{"OpeningQuotesClosedAtTheEnd", repeat("\u201C", 2047) + "\u201D", M},
                      FilterCase{"OpeningQuotesThenShortQuote", repeat("\u201C", 2000) + "\"" + repeat("x", 29) + "\"x",
                                 M + repeat("x", 29) + "\"x"},
                      FilterCase{"OpeningQuotesBetweenLetters", repeat("a\u201C", 1023) + "a\u201D", "a" + M},
                      FilterCase{"DottedRun", repeat("a.", 1024), repeat("a.", 150)},
                      FilterCase{"DottedRunEndingInAnAddress", repeat("a.", 1017) + "b@mail.nl", M},
                      FilterCase{"DottedRunAfterAnAt", "x@" + repeat("a.", 1023), "x@" + repeat("a.", 149)},
                      FilterCase{"DeviceCodeKeywordThenBlanks", "koppelcode" + repeat(" ", 2037) + ",",
                                 "koppelcode" + repeat(" ", 290)},
                      FilterCase{"DeviceCodeKeywordThenBlanksAndCode", "koppelcode" + repeat("\u00a0", 2034) + "a,b",
                                 M + ",b"}),
    case_name);

TEST(PrivacyFilter, ReadsIllFormedUtf8AsReplacementCharacters) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"abc\xff"
       "def",
       "abc\uFFFD"
       "def"},
      {"eind \xe2\x82", "eind \uFFFD"},                  // truncated sequence: one replacement
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong form
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {std::string("a\0b", 3), "ab"},                    // NUL is a control character
      {"192.168.\x80"
       "1.1 x\xfe",
       "192.168.\uFFFD"
       "1.1 x\uFFFD"},
      {"1.2.3.4\xff", M + "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(privacy_filter(c.input), c.expected) << c.input;
}

TEST(PrivacyFilter, AlwaysGivesValidBoundedUtf8) {
  std::uint32_t state = 12345;
  const auto next_byte = [&] {
    state = state * 1103515245 + 12345;
    return static_cast<char>((state >> 16) & 0xff);
  };
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const std::size_t size = (round * 37) % 3000;
    for (std::size_t i = 0; i < size; ++i) input += next_byte();
    const std::string output = privacy_filter(input);
    const auto length = utf8_length(output);
    ASSERT_TRUE(length.has_value()) << "round " << round;
    EXPECT_LE(*length, privacy_output_limit);
    EXPECT_EQ(privacy_filter(input), output);  // a pure function
  }
}

TEST(FilterLines, FiltersStringsInOrderAndSkipsOtherValues) {
  const Json values = Json::parse(R"(["IP 10.0.0.1", 5, null, "", {"a":"b"}, ["x"], "ok", true, "\n"])");
  EXPECT_EQ(filter_lines(values), (std::vector<std::string>{"IP " + M, "", "ok", ""}));
}

TEST(FilterLines, GivesNothingForAValueThatIsNoList) {
  EXPECT_TRUE(filter_lines(Json("IP 10.0.0.1")).empty());
  EXPECT_TRUE(filter_lines(Json::object()).empty());
}

}  // namespace
}  // namespace veltar
