/*
 * Checks percent_encode against fixed texts: letters, digits and - . _ ~ pass unchanged, and other
 * bytes become % and two upper-case hex digits.
 */
#include "core/src/reaper/percent_encode.h"

#include <gtest/gtest.h>

namespace veltar {
namespace {

struct EncodeCase {
  const char* name;
  std::string text;
  std::string encoded;
};

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(percent_encode(GetParam().text), GetParam().encoded);
}

// Encoding works on bytes, not characters, so the two bytes C3 A9 give %C3%A9. The text with
// control characters is built with an explicit length of 4, since its last byte is NUL and a plain
// literal would end before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentEncodeTest,
    ::testing::Values(EncodeCase{"json_object", R"({"a":1})", "%7B%22a%22%3A1%7D"},
                      EncodeCase{"unreserved_unchanged", "song_stop", "song_stop"},
                      EncodeCase{"all_unreserved", "AZaz09-._~", "AZaz09-._~"},
                      EncodeCase{"two_byte_letter", "\xC3\xA9", "%C3%A9"}, EncodeCase{"space", " ", "%20"},
                      EncodeCase{"empty", "", ""}, EncodeCase{"path_characters", "/?#&=+%", "%2F%3F%23%26%3D%2B%25"},
                      EncodeCase{"backslash_and_controls", std::string("\\\t\n\0", 4), "%5C%09%0A%00"},
                      EncodeCase{"dot_segment_stays_literal", "..", ".."},
                      EncodeCase{"four_byte_character", "\xF0\x9F\x8E\xB8", "%F0%9F%8E%B8"},
                      EncodeCase{"high_bytes_upper_case_hex", "\xFF\xAB", "%FF%AB"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
