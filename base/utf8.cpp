/*
 * Decodes UTF-8 strictly and builds the other checks on that one decoder. Length, validity and
 * trimming walk the text through decode_utf8, which moves pos only when it returns a code point,
 * so a failed call leaves pos at the bad character.
 */
#include "base/utf8.h"

namespace veltar {

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t extra;
  char32_t code;
  // The smallest code point that needs this many bytes; a lower result is an overlong form.
  char32_t minimum;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + extra >= text.size()) return std::nullopt;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  // C0 AF decodes to 0x2F, below the minimum 0x80, and is refused; so are surrogates and values
  // past 0x10FFFF.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return code;
}

std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size()) {
    if (!decode_utf8(text, pos)) return std::nullopt;
    ++count;
  }
  return count;
}

bool is_valid_utf8(std::string_view text) { return utf8_length(text).has_value(); }

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto code = decode_utf8(text, next);
    if (!code || !is_unicode_white_space(*code)) break;
    begin = next;
  }
  std::size_t end = begin;
  // The end of the last character that is no white space. For "a b " it goes to 1, then 3, and the
  // final space leaves it there, so inner space survives.
  std::size_t kept_end = begin;
  while (end < text.size()) {
    const auto code = decode_utf8(text, end);
    if (!code) return text.substr(begin);  // invalid tail: leave it for the caller's own check
    if (!is_unicode_white_space(*code)) kept_end = end;
  }
  return text.substr(begin, kept_end - begin);
}

}  // namespace veltar
