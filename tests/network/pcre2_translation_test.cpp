#include "network/src/diagnostics/pcre2_translation.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "network/src/diagnostics/privacy_patterns.h"

namespace veltar {
namespace {

TEST(Pcre2Translation, EscapesEverythingButLettersAndDigits) {
  EXPECT_EQ(escape_for_pattern("sk-ant-"), "sk\\-ant\\-");
  EXPECT_EQ(escape_for_pattern("a.b*c(d)\u00e9"), "a\\.b\\*c\\(d\\)\u00e9");
}

TEST(Pcre2Translation, RewritesOnlyBoundariesAndWhiteSpace) {
  const std::string translated = to_pcre2_syntax(R"(\b[^\s,;\\b]+\s*[\\/]\.\"\b)");
  EXPECT_EQ(translated.find("\\b"), translated.rfind("\\b"));  // only the one inside the class stays
  EXPECT_NE(translated.find(R"([^\p{White_Space},;\\b]+\p{White_Space}*[\\/]\.\")"), std::string::npos);
  EXPECT_EQ(translated.find("\\s"), std::string::npos);
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

struct Compiled {
  explicit Compiled(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                             &error, &offset, nullptr));
  }
  // Every match of a left-to-right scan (no pattern here matches the empty text).
  Ranges matches(const std::string& subject) const {
    Ranges found;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(pcre2_match_data_create(1, nullptr),
                                                                             pcre2_match_data_free);
    std::size_t offset = 0;
    while (pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0, data.get(),
                       nullptr) > 0) {
      const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data.get());
      found.emplace_back(range[0], range[1]);
      offset = range[1] > range[0] ? range[1] : subject.size() + 1;
      if (offset > subject.size()) break;
    }
    return found;
  }
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code{nullptr, pcre2_code_free};
};

// The short boundary form is an optimisation only: on texts built from pieces
// that sit on both sides of the patterns' boundaries, both forms find the same
// matches.
TEST(Pcre2Translation, ShortBoundaryFormMatchesLikeTheGeneralForm) {
  const char* pieces[] = {
      "token", ":",        "=",      " ",      "\u00e9", "e\u0301",       "_",       "1",        "192",
      ".",     "a",        "@",      "x.nl",   "-",      "veltar-sync-1", "sk-ant-", "https://", "ff",
      "00",    "\u00b2",   "\u00a0", "\u212a", "\u017f", "koppelcode",    "#",       "lyrics",   "songtitel",
      "Zz",    "3f2504e0", "4f89",   "A",      "\u0410", "\u200d",        "\u203f"};
  std::uint32_t state = 2024;
  const auto pick = [&](std::size_t n) {
    state = state * 1664525 + 1013904223;
    return (state >> 8) % n;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::size_t count = 1 + pick(12);
    for (std::size_t k = 0; k < count; ++k) text += pieces[pick(std::size(pieces))];
    texts.push_back(text);
  }
  for (const std::string& listed : listed_privacy_patterns()) {
    const Compiled short_form(to_pcre2_syntax(listed, BoundaryForm::short_where_possible));
    const Compiled general(to_pcre2_syntax(listed, BoundaryForm::general));
    ASSERT_TRUE(short_form.code && general.code) << listed;
    for (const std::string& text : texts)
      ASSERT_EQ(short_form.matches(text), general.matches(text)) << listed << " on " << text;
  }
}

// The compiled forms avoid backtracking with possessive quantifiers and
// (*SKIP); the listed patterns, compiled as written, are the oracle: on short
// texts around the places where those forms differ, both find the same matches.
TEST(Pcre2Translation, LinearFormsMatchLikeTheListedPatterns) {
  const std::string x30(30, 'x');
  std::vector<std::string> texts = {
      "\u201C\u201C\u201C " + x30 + "\u201D",
      "\u201C" + std::string(29, 'x') + "\u201D \u201C" + x30 + "\u201D",
      "\u201C\u201C\u201C\u201C\u201C\u201C\u201C\u201C\"" + x30 + "\"",
      "\"" + x30 + "\"\"" + x30 + "\"",
      "\"" + x30 + "\"\u201C" + x30 + "\u201D",
      "a\u201Cb\u201C" + x30 + "\u201D\u201C",
      "\u201D" + x30 + "\"" + x30,
      "\u201C" + x30,
      "\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx\u201Cx"
      "\"",
      "a.a.a.a.a",
      "a.a.a@b.cc",
      "a@b@c.dd",
      ".a@b.cc x.@y.zz",
      "a..b@c.d.ee",
      "x@a.a.a y@b.bb",
      "%+-@x.yy",
      "a.b@c.dd1 e@f.gg_",
      "anna@example.nl.",
      "a@b.cc@d.ee",
      "\u00e9.a@b.cc",
      "a_b@c.dd a-b.c@d-e.f.gh",
      "a.b.c@d@e.ff",
      "password: koppelcode 4711XYZ",
      "api_key= koppelcode QZXWVUTSRQ",
      "koppelcode koppelcode 4711",
      "koppelcode   ,",
      "koppelcode: ,x",
      "koppelcode:,",
      "koppelcode#:x",
      "token:",
      "token:  ",
      "token: koppelcode",
      "token: koppelcode ,",
      "token: koppelcode: ,",
      "token: koppelcodes 1",
      "token: koppelcode\u00a0\u00a0#\u00a0x y",
      "pincode = token = x",
      "pincode = token x",
      "secret = api key: device code # pairing-code 99 en",
      "wachtwoord:wachtwoord:wachtwoord: ;",
      "koppelcodekoppelcode 1",
      "-----BEGIN A----- x -----BEGIN B----- y -----END C----- z -----END D-----",
      "-----BEGIN A-----BEGIN B----- -----END A",
  };
  // Pieces that sit where the rewritten patterns' runs start, end and restart.
  const char* pieces[] = {"\u201C",      "\u201D", "\"",    "a",       ".",
                          "@",           "b.cc",   "x",     "%",       "-",
                          " ",           "\u00a0", ":",     "=",       "#",
                          ",",           ";",      "token", "api key", "koppelcode",
                          "device code", "1",      "_",     "\u00e9",  "abcdefghijklmno"};
  std::uint32_t state = 1977;
  const auto pick = [&](std::size_t n) {
    state = state * 1664525 + 1013904223;
    return (state >> 8) % n;
  };
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const std::size_t count = 1 + pick(14);
    for (std::size_t k = 0; k < count; ++k) text += pieces[pick(std::size(pieces))];
    texts.push_back(text);
  }
  const auto listed = listed_privacy_patterns();
  const auto linear = linear_privacy_patterns();
  for (std::size_t p = 0; p < listed.size(); ++p) {
    const Compiled oracle(to_pcre2_syntax(listed[p], BoundaryForm::general));
    const Compiled compiled(to_pcre2_syntax(linear[p]));
    ASSERT_TRUE(oracle.code && compiled.code) << linear[p];
    for (const std::string& text : texts)
      ASSERT_EQ(compiled.matches(text), oracle.matches(text)) << linear[p] << " on " << text;
  }
}

TEST(Pcre2Translation, ShortBoundaryFormOnlyBeforeCertainWordCharacters) {
  const auto uses_short_form = [](std::string_view listed) {
    return to_pcre2_syntax(listed) != to_pcre2_syntax(listed, BoundaryForm::general);
  };
  EXPECT_TRUE(uses_short_form(R"(\b(?:ab|c(?:d|e)|[0-9]{2}x)y)"));
  EXPECT_TRUE(uses_short_form(R"(\b[0-9a-fA-F]+)"));
  EXPECT_FALSE(uses_short_form(R"(\b(?:ab|-c))"));       // one alternative starts with a hyphen
  EXPECT_FALSE(uses_short_form(R"(\b[A-Z0-9._%+-]+)"));  // the class holds non-word characters
  EXPECT_FALSE(uses_short_form(R"(\b[0-z])"));           // the range crosses punctuation
  EXPECT_FALSE(uses_short_form(R"(\ba?-)"));             // the word character is optional
  EXPECT_FALSE(uses_short_form(R"(\b(?:ab)*-)"));
  EXPECT_FALSE(uses_short_form(R"(a\b)"));
}

}  // namespace
}  // namespace veltar
