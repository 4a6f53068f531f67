/*
 * Converts values one character at a time, undoing percent-encoding in one direction and writing
 * backslash escapes in the other.
 */
#include "tests/peers/extstate_text.h"

namespace veltar::testing {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoded bytes are not looked at again: "%2541"
      // becomes "%41".
      decoded.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::string encode_extstate_value(std::string_view value) {
  std::string encoded;
  for (const char c : value) {
    if (c == '\\') {
      encoded += "\\\\";
    } else if (c == '\t') {
      encoded += "\\t";
    } else if (c == '\n') {
      encoded += "\\n";
    } else {
      encoded.push_back(c);
    }
  }
  return encoded;
}

}  // namespace veltar::testing
