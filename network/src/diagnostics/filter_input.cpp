/*
 * Decodes arbitrary bytes one character at a time and writes them back as valid UTF-8 up to a
 * character limit. clean_filter_input feeds next_character into append_utf8, remembers where the
 * last word began, and then reads on past the limit to learn whether that word was cut.
 * first_code_points only counts over text that is already valid and returns a view into it, so
 * that text must outlive the result.
 */
#include "network/src/diagnostics/filter_input.h"

#include <algorithm>

namespace veltar {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Decodes the character at text[pos] and advances past it. An ill-formed
// sequence gives U+FFFD and advances past its longest well-formed prefix (at
// least one byte), which is the replacement practice Unicode recommends.
char32_t next_character(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  std::size_t extra = 0;
  char32_t code = 0;
  unsigned char low = 0x80;   // the second byte's range excludes overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence, so just this one byte is
    // consumed.
    return replacement_character;
  }
  for (std::size_t i = 0; i < extra; ++i) {
    if (pos >= text.size()) return replacement_character;
    const auto next = static_cast<unsigned char>(text[pos]);
    // The offending byte is not consumed and is decoded next as a new start: E2 82 41 gives U+FFFD
    // and then "A".
    if (next < low || next > high) return replacement_character;
    low = 0x80, high = 0xBF;
    // Each further byte adds six bits: for E2 82 AC, code goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3F);
    ++pos;
  }
  return code;
}

// Has no check for surrogates or values above U+10FFFF, because next_character never returns them.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string clean_filter_input(std::string_view text, std::size_t max_code_points, std::string_view cut_word_marker) {
  std::string out;
  // Only a first guess: a stray byte grows to the three bytes of U+FFFD, so out may need more.
  out.reserve(std::min(text.size(), max_code_points * 4));
  std::size_t kept = 0;
  std::size_t word_start = 0;  // where the last word of out begins
  std::size_t pos = 0;
  while (pos < text.size() && kept < max_code_points) {
    const char32_t c = next_character(text, pos);
    if (is_control_character(c)) continue;
    append_utf8(out, c);
    if (is_white_space(c)) word_start = out.size();
    ++kept;
  }
  // True when out is empty or ends in white space: there is no word to cut.
  if (word_start == out.size()) return out;
  while (pos < text.size()) {
    const char32_t c = next_character(text, pos);
    if (is_control_character(c)) continue;
    if (!is_white_space(c)) {
      // With a limit of 5, "ab cdef" first keeps "ab cd"; the next character is "e", so out
      // shrinks to "ab " and gets the marker, which the limit does not count.
      out.resize(word_start);
      out += cut_word_marker;
    }
    break;
  }
  return out;
}

std::string_view first_code_points(std::string_view utf8, std::size_t max_code_points) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); ++pos) {
    const bool starts_character = (static_cast<unsigned char>(utf8[pos]) & 0xC0) != 0x80;
    // Cuts at the start of the first character beyond the limit, so the continuation bytes of the
    // last kept one stay.
    if (starts_character && count++ == max_code_points) return utf8.substr(0, pos);
  }
  return utf8;
}

}  // namespace veltar
