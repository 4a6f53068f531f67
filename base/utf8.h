// UTF-8 helpers for checks on outside text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace veltar {

bool is_valid_utf8(std::string_view text);

// The number of code points, or nothing for invalid UTF-8.
std::optional<std::size_t> utf8_length(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

// Decodes one code point at text[pos]; advances pos. Nothing for invalid UTF-8.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

}  // namespace veltar
