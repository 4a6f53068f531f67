/*
 * Converts between OSC messages and their bytes: an address, a tag text that starts with a comma,
 * then the arguments in tag order. Encoding measures the message first and then fills one buffer,
 * each writer returning the place where the next one starts. Decoding passes one position from
 * reader to reader, and each step relies on the one before having left it on a multiple of 4.
 * Malformed input comes back as a failed Result, and a message counts only when its bytes are used
 * up exactly.
 */
#include "core/src/usb_osc/codec/osc_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace veltar {
namespace {

// One to four NULs: a text always ends in at least one, and the next item
// starts on a multiple of 4.
std::size_t padded_text_size(std::size_t text_bytes) { return (text_bytes / 4 + 1) * 4; }

// Writes the text and its padding at out; gives the position after them.
char* put_padded_text(char* out, std::string_view text) {
  // The caller provides room for the padded size: "abc" takes 4 bytes, "abcd" takes 8.
  std::memcpy(out, text.data(), text.size());
  const std::size_t padded = padded_text_size(text.size());
  std::memset(out + text.size(), 0, padded - text.size());
  return out + padded;
}

// Highest byte first, whatever the machine's own order: 1 becomes 00 00 00 01.
char* put_word(char* out, std::uint32_t word) {
  out[0] = static_cast<char>(word >> 24);
  out[1] = static_cast<char>(word >> 16);
  out[2] = static_cast<char>(word >> 8);
  out[3] = static_cast<char>(word);
  return out + 4;
}

std::uint32_t read_word(std::string_view bytes, std::size_t position) {
  // Without the step through unsigned char, a byte from 0x80 up could be sign-extended and spoil
  // the higher bytes of the word. The caller has checked that four bytes are left.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return byte(position) << 24 | byte(position + 1) << 16 | byte(position + 2) << 8 | byte(position + 3);
}

char type_letter(const OscValue& value) {
  switch (value.kind()) {
    case OscValue::Kind::Int:
      return 'i';
    case OscValue::Kind::Float:
      return 'f';
    case OscValue::Kind::Text:
      return 's';
  }
  return '?';
}

bool is_valid_address(std::string_view address) {
  // "node" is the one address accepted without a leading slash.
  return (!address.empty() && address.front() == '/') || address == "node";
}

// Mixer texts are nearly always ASCII; only texts with other bytes need the
// full UTF-8 check.
bool is_valid_text(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // The mask tests the top bit of eight bytes at once; memcpy allows the read at any alignment.
    std::uint64_t chunk;
    std::memcpy(&chunk, text.data() + i, 8);
    if (chunk & 0x8080808080808080ull) return is_valid_utf8(text);
  }
  // The last bytes, at most seven, that fill no chunk.
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) & 0x80) return is_valid_utf8(text);
  }
  return true;
}

// The first NUL at or after position, or the size. Most mixer texts are a
// few bytes long, where a plain loop beats the library call.
std::size_t find_nul(std::string_view bytes, std::size_t position) {
  const std::size_t short_end = std::min(bytes.size(), position + 32);
  for (std::size_t i = position; i < short_end; ++i) {
    if (bytes[i] == '\0') return i;
  }
  // The loop has then seen everything, so nothing is left for memchr.
  if (short_end == bytes.size()) return bytes.size();
  const void* found = std::memchr(bytes.data() + short_end, '\0', bytes.size() - short_end);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
}

// The text reader without a copy: the view points into bytes.
Result<std::string_view> read_text_view(std::string_view bytes, std::size_t& position) {
  const std::size_t n = bytes.size();
  if (position >= n) return fail("OSC-tekst afgebroken");
  const std::size_t nul = find_nul(bytes, position);
  if (nul == n) return fail("OSC-tekst afgebroken");
  // Rounds up from the start of the whole buffer, not of the text, which is why texts must begin
  // on a multiple of 4. A NUL at 5 gives 8; a NUL at 8 gives 12.
  const std::size_t end = (nul / 4) * 4 + 4;
  if (end > n) return fail("OSC-padding ongeldig");
  for (std::size_t i = nul; i < end; ++i) {
    if (bytes[i] != '\0') return fail("OSC-padding ongeldig");
  }
  const std::string_view text = bytes.substr(position, nul - position);
  if (!is_valid_text(text)) return fail("OSC-tekst ongeldig");
  // Moves only after every check, so a failed read leaves the caller's position where it was.
  position = end;
  return text;
}

}  // namespace

std::string osc_encode(std::string_view address, const std::vector<OscValue>& arguments) {
  // The extra 1 is the comma before the type letters. A query for "/-stat/tape/state" without
  // arguments takes 20 bytes for its 17 characters and 4 for the comma, 24 in all.
  std::size_t size = padded_text_size(address.size()) + padded_text_size(arguments.size() + 1);
  for (const auto& argument : arguments) {
    size += argument.is_text() ? padded_text_size(argument.as_text().size()) : 4;
  }
  std::string out(size, '\0');
  char* at = put_padded_text(out.data(), address);
  *at++ = ',';
  for (const auto& argument : arguments) *at++ = type_letter(argument);
  // Skips the padding of the tags: with three arguments they fill 4 bytes of 8, so 4 are passed
  // over.
  at += padded_text_size(arguments.size() + 1) - (arguments.size() + 1);  // already zero
  for (const auto& argument : arguments) {
    switch (argument.kind()) {
      case OscValue::Kind::Int:
        at = put_word(at, static_cast<std::uint32_t>(argument.as_int()));
        break;
      case OscValue::Kind::Float:
        at = put_word(at, std::bit_cast<std::uint32_t>(argument.as_float()));
        break;
      case OscValue::Kind::Text:
        at = put_padded_text(at, argument.as_text());
        break;
    }
  }
  return out;
}

Result<std::string> osc_read_text(std::string_view bytes, std::size_t& position) {
  auto text = read_text_view(bytes, position);
  if (!text) return text.failure();
  // Copies the text, so the result may outlive the bytes it was read from.
  return std::string(*text);
}

Result<OscMessage> osc_decode(std::string_view bytes) {
  if (bytes.size() > max_osc_message_bytes) return fail("OSC-antwoord te groot");
  std::size_t position = 0;
  const auto address = read_text_view(bytes, position);
  if (!address) return address.failure();
  const auto tags = read_text_view(bytes, position);
  if (!tags) return tags.failure();
  // The empty check comes before front(), which needs at least one character. The comma is part of
  // the tags, hence one more than the argument limit.
  if (!is_valid_address(*address) || tags->empty() || tags->front() != ',' || tags->size() > max_osc_arguments + 1) {
    return fail("OSC-adres of argumenten ongeldig");
  }
  OscMessage message{std::string(*address), {}};
  message.arguments.reserve(tags->size() - 1);
  for (const char letter : tags->substr(1)) {
    if (letter == 's') {
      const auto text = read_text_view(bytes, position);
      if (!text) return text.failure();
      message.arguments.push_back(OscValue::from_text(std::string(*text)));
      continue;
    }
    // Position never passes the size, so the subtraction cannot wrap. This runs before the letter
    // is known to be supported: an unknown one with fewer than four bytes left is reported as a
    // cut-off number.
    if (bytes.size() - position < 4) return fail("OSC-getal afgebroken");
    const std::uint32_t word = read_word(bytes, position);
    position += 4;
    if (letter == 'f') {
      // An exponent of all ones means infinity or NaN; both are refused, so a decoded float is
      // always finite.
      if ((word & 0x7F800000u) == 0x7F800000u) return fail("OSC-getal ongeldig");
      message.arguments.push_back(OscValue::from_float(std::bit_cast<float>(word)));
    } else if (letter == 'i') {
      message.arguments.push_back(OscValue::from_int(static_cast<std::int32_t>(word)));
    } else {
      return fail("OSC-type niet ondersteund");
    }
  }
  // Bytes left over mean the tags and the data disagree, so the whole message is refused.
  if (position != bytes.size()) return fail("Extra OSC-gegevens");
  return message;
}

}  // namespace veltar
