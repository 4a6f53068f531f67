/*
 * Makes, reads and writes UUIDs, with 16 raw bytes as the form in the middle. The accepted text
 * forms are told apart by length, stripped of their wrapping and brought down to 32 hex digits for
 * one shared parser. uuid_text writes the single output form, and the canonical check uses it to
 * compare a text with its own rewriting.
 */
#include "base/uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace veltar {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<UuidBytes> parse_hex_digits(std::string_view digits) {
  if (digits.size() != 32) return std::nullopt;
  UuidBytes bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::optional<UuidBytes> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a missing hyphen at these four places and a hyphen anywhere else.
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) digits.push_back(text[i]);
  }
  return parse_hex_digits(digits);
}

// Only text is lowered, so prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string new_uuid_v4() {
  UuidBytes bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Without a working random source no identity can be made safely.
    throw std::runtime_error("random source unavailable");
  }
  // The high half of byte 6 becomes the version, so 0xAB turns into 0x4B; the top two bits of byte
  // 8 become the variant 10, so 0xFF turns into 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return uuid_text(bytes);
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  if (text.size() == 32) return parse_hex_digits(text);
  if (text.size() == 36) return parse_hyphenated(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_hyphenated(text.substr(1, 36));
  }
  // 45 is the 9 characters of the prefix plus the 36 of the hyphenated form.
  if (text.size() == 45 && starts_with_ignoring_case(text, "urn:uuid:")) return parse_hyphenated(text.substr(9));
  return std::nullopt;
}

std::string uuid_text(const UuidBytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

bool is_canonical_uuid_v4(std::string_view text) {
  const auto bytes = parse_hyphenated(text);
  // Hex digits in upper case parse but are written back in lower case, so the comparison refuses
  // them.
  if (!bytes || uuid_text(*bytes) != text) return false;
  return ((*bytes)[6] >> 4) == 4 && ((*bytes)[8] & 0xC0) == 0x80;
}

}  // namespace veltar
