/*
 * Percent-encodes text in a single pass over its bytes.
 */
#include "core/src/reaper/percent_encode.h"

namespace veltar {

namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  // The worst case is three characters per byte, so the loop does not reallocate.
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // A plain char may be signed and give a negative index into digits; as unsigned, 0xC3 gives 12
    // and 3, so "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(digits[byte >> 4]);
      encoded.push_back(digits[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace veltar
