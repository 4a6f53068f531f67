/*
 * Checks how a reply of the web interface becomes a status object. read_status_reply takes the
 * value after the third tab, undoes the web interface's escapes, parses the result as strict JSON
 * and compares the version; the step that fails decides the refusal text. The escape step is also
 * checked alone through decode_extstate_value, and the typed readers show how single keys are
 * taken from a status.
 */
#include "core/src/reaper/reaper_status.h"

#include <gtest/gtest.h>

namespace veltar {
namespace {

struct ReplyCase {
  const char* name;
  std::string reply;
  // The status read, or the refusal text.
  std::string expected_json;
  std::string expected_error;
};

class StatusReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(StatusReplyTest, ReadsStatusOrRefuses) {
  const auto& c = GetParam();
  const auto status = read_status_reply(c.reply);
  // An empty error text marks a case that must succeed.
  if (c.expected_error.empty()) {
    ASSERT_TRUE(status.ok()) << status.error();
    // Compares parsed values, so white space between the tokens of the reply makes no difference.
    EXPECT_EQ(*status, Json::parse(c.expected_json));
  } else {
    ASSERT_FALSE(status.ok()) << status->dump();
    EXPECT_EQ(status.error(), c.expected_error);
  }
}

// Ends with the third tab; what follows it is the value, later tabs included.
const std::string head = "EXTSTATE\tVELTAR\tstatus\t";
const std::string good = R"({"version":"0.1.0"})";

INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReplyTest,
    ::testing::Values(
        ReplyCase{"valid_with_line_end", head + good + "\r\n", good, ""},
        ReplyCase{"short_parts_not_examined", "a\tb\tc\t" + good + "\r\n", good, ""},
        ReplyCase{"no_line_end", head + good, good, ""},
        ReplyCase{"two_line_end_pairs", head + good + "\r\n\r\n", good, ""},
        ReplyCase{"mixed_line_ends", head + good + "\n\r\r\n", good, ""},
        ReplyCase{"trailing_space", head + good + " \r\n", good, ""},
        ReplyCase{"surrounding_white_space", head + " \t" + good + "\t \r\n", good, ""},
        ReplyCase{"raw_tabs_between_tokens", head + "{\t\"version\"\t:\t\"0.1.0\"\t}\r\n", good, ""},
        ReplyCase{"further_keys_kept", head + R"({"version":"0.1.0","controller_time":12.5,"seq":7,"extra":{"a":[1]}})",
                  R"({"version":"0.1.0","controller_time":12.5,"seq":7,"extra":{"a":[1]}})", ""},
        ReplyCase{"empty_reply", "", "", script_missing_text},
        ReplyCase{"without_third_tab", "EXTSTATE\tVELTAR\tstatus" + good + "\r\n", "", script_missing_text},
        ReplyCase{"tab_only_in_trimmed_end", "EXTSTATE\tVELTAR\r\n", "", script_missing_text},
        ReplyCase{"nothing_after_third_tab", head + "\r\n", "", script_no_status_text},
        ReplyCase{"cut_off_json", head + R"({"version":)", "", script_no_status_text},
        ReplyCase{"text_after_json", head + good + " x", "", script_no_status_text},
        ReplyCase{"duplicate_key", head + R"({"version":"0.1.0","version":"0.1.0"})", "", script_no_status_text},
        ReplyCase{"other_version", head + R"({"version":"0.1.1"})", "", script_version_text},
        ReplyCase{"version_as_number", head + R"({"version":0.1})", "", script_version_text},
        ReplyCase{"array", head + R"(["0.1.0"])", "", script_version_text},
        ReplyCase{"no_version", head + R"({"state":"idle"})", "", script_version_text},
        ReplyCase{"string_value", head + R"("0.1.0")", "", script_version_text},
        // The web interface writes backslash, TAB and line feed inside the value
        // as \\, \t and \n; the script's JSON must come back exactly.
        ReplyCase{"escaped_quote_and_backslash",
                  head + R"({"version":"0.1.0","title":"Zomer \\"live\\" a\\\\b"})" + "\r\n",
                  R"({"version":"0.1.0","title":"Zomer \"live\" a\\b"})", ""},
        ReplyCase{"unicode_escape_arrives_as_letter", head + R"({"version":"0.1.0","last_error":"caf\\u00e9"})",
                  "{\"version\":\"0.1.0\",\"last_error\":\"caf\xC3\xA9\"}", ""},
        ReplyCase{"escaped_tab_and_line_feed_between_tokens", head + R"({\t"version":"0.1.0"\n})", good, ""},
        ReplyCase{"lone_trailing_backslash_kept", head + R"({"version":"0.1.0"}\)", "", script_no_status_text}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
  const char* name;
  std::string value;
  std::string decoded;
};

class ExtstateDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ExtstateDecodeTest, UndoesOnlyTheWebInterfacesThreeEscapes) {
  EXPECT_EQ(decode_extstate_value(GetParam().value), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExtstateDecodeTest,
    ::testing::Values(DecodeCase{"no_backslash_untouched", "{\"a\":\"b\tc\"}", "{\"a\":\"b\tc\"}"},
                      DecodeCase{"double_backslash", R"(a\\b)", R"(a\b)"}, DecodeCase{"tab", R"(a\tb)", "a\tb"},
                      DecodeCase{"line_feed", R"(a\nb)", "a\nb"}, DecodeCase{"left_to_right", R"(\\t)", R"(\t)"},
                      DecodeCase{"three_backslashes_then_n", R"(\\\n)", "\\\n"},
                      DecodeCase{"other_escape_kept", R"(\"\u00e9\r)", R"(\"\u00e9\r)"},
                      DecodeCase{"lone_trailing_backslash", R"(ab\)", R"(ab\)"}, DecodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A key of the wrong type must not throw or be converted; it reads like a missing one.
TEST(RemoteStatusKeys, MissingOrOtherTypeReadsAsAbsent) {
  const RemoteStatus status = Json::parse(
      R"({"version":"0.1.0","controller_time":5,"client":7,"seq":-1,"audio_fault":"yes","project_available":true})");
  EXPECT_EQ(status_text(status, "version"), "0.1.0");
  EXPECT_EQ(status_text(status, "client"), std::nullopt);
  EXPECT_EQ(status_text(status, "last_error"), std::nullopt);
  // An integer serves as a number too, so 5 reads as 5.0.
  EXPECT_EQ(status_number(status, "controller_time"), 5.0);
  // -1 is an integer but not an unsigned one.
  EXPECT_EQ(status_unsigned(status, "seq"), std::nullopt);
  EXPECT_EQ(status_flag(status, "audio_fault"), std::nullopt);
  EXPECT_EQ(status_flag(status, "project_available"), true);
  // Even a status that is not an object is answered with nothing.
  EXPECT_EQ(status_number(Json::array(), "controller_time"), std::nullopt);
  EXPECT_EQ(status_unsigned(Json::parse(R"({"seq":18446744073709551615})"), "seq"), 18446744073709551615ULL);
  // 7.0 is written as a float and is not taken as a whole number, although its value is one.
  EXPECT_EQ(status_unsigned(Json::parse(R"({"seq":7.0})"), "seq"), std::nullopt);
}

}  // namespace
}  // namespace veltar
