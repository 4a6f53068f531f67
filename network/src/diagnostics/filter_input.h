// Text preparation around the privacy filter's patterns: the filter takes any
// bytes, so its input is made valid UTF-8 here and bounded by code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltar {

// True for the Unicode control characters (general category Cc).
constexpr bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// True for the characters with Unicode's White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The first max_code_points characters of text that are not control characters,
// as valid UTF-8. Each ill-formed sequence (the longest prefix of a valid
// sequence, or one stray byte) becomes U+FFFD, so nothing undecodable reaches
// the patterns and the result never fails to print. When the cut falls inside
// a word (no white space on either side of it), the word's kept part is
// replaced by cut_word_marker: a secret or address split by the cut would
// otherwise keep a part too short for the patterns to recognise.
std::string clean_filter_input(std::string_view text, std::size_t max_code_points, std::string_view cut_word_marker);

// The first max_code_points characters of valid UTF-8 text, never cut inside a character.
std::string_view first_code_points(std::string_view utf8, std::size_t max_code_points);

}  // namespace veltar
