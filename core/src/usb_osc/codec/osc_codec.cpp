#include "core/src/usb_osc/codec/osc_codec.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace veltar {
namespace {

// One to four NULs: a text always ends in at least one, and the next item
// starts on a multiple of 4.
std::size_t padded_text_size(std::size_t text_bytes) { return (text_bytes / 4 + 1) * 4; }

void append_padded_text(std::string& out, std::string_view text) {
  out.append(text);
  out.append(padded_text_size(text.size()) - text.size(), '\0');
}

void append_word(std::string& out, std::uint32_t word) {
  const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                         static_cast<char>(word)};
  out.append(bytes, 4);
}

std::uint32_t read_word(std::string_view bytes, std::size_t position) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return byte(position) << 24 | byte(position + 1) << 16 | byte(position + 2) << 8 | byte(position + 3);
}

char type_letter(const OscValue& value) {
  switch (value.kind()) {
    case OscValue::Kind::Int: return 'i';
    case OscValue::Kind::Float: return 'f';
    case OscValue::Kind::Text: return 's';
  }
  return '?';
}

bool is_valid_address(std::string_view address) {
  return (!address.empty() && address.front() == '/') || address == "node";
}

}  // namespace

std::string osc_encode(std::string_view address, const std::vector<OscValue>& arguments) {
  std::size_t size = padded_text_size(address.size()) + padded_text_size(arguments.size() + 1);
  for (const auto& argument : arguments) {
    size += argument.is_text() ? padded_text_size(argument.as_text().size()) : 4;
  }
  std::string out;
  out.reserve(size);
  append_padded_text(out, address);
  std::string tags(1, ',');
  for (const auto& argument : arguments) tags += type_letter(argument);
  append_padded_text(out, tags);
  for (const auto& argument : arguments) {
    switch (argument.kind()) {
      case OscValue::Kind::Int: append_word(out, static_cast<std::uint32_t>(argument.as_int())); break;
      case OscValue::Kind::Float: append_word(out, std::bit_cast<std::uint32_t>(argument.as_float())); break;
      case OscValue::Kind::Text: append_padded_text(out, argument.as_text()); break;
    }
  }
  return out;
}

Result<std::string> osc_read_text(std::string_view bytes, std::size_t& position) {
  const std::size_t n = bytes.size();
  if (position >= n) return fail("OSC-tekst afgebroken");
  const std::size_t nul = bytes.find('\0', position);
  if (nul == std::string_view::npos) return fail("OSC-tekst afgebroken");
  const std::size_t end = (nul / 4) * 4 + 4;
  if (end > n) return fail("OSC-padding ongeldig");
  for (std::size_t i = nul; i < end; ++i) {
    if (bytes[i] != '\0') return fail("OSC-padding ongeldig");
  }
  const std::string_view text = bytes.substr(position, nul - position);
  if (!is_valid_utf8(text)) return fail("OSC-tekst ongeldig");
  position = end;
  return std::string(text);
}

Result<OscMessage> osc_decode(std::string_view bytes) {
  if (bytes.size() > max_osc_message_bytes) return fail("OSC-antwoord te groot");
  std::size_t position = 0;
  auto address = osc_read_text(bytes, position);
  if (!address) return address.failure();
  auto tags = osc_read_text(bytes, position);
  if (!tags) return tags.failure();
  if (!is_valid_address(*address) || tags->empty() || tags->front() != ',' ||
      tags->size() > max_osc_arguments + 1) {
    return fail("OSC-adres of argumenten ongeldig");
  }
  OscMessage message{std::move(*address), {}};
  message.arguments.reserve(tags->size() - 1);
  for (std::size_t t = 1; t < tags->size(); ++t) {
    const char letter = (*tags)[t];
    if (letter == 's') {
      auto text = osc_read_text(bytes, position);
      if (!text) return text.failure();
      message.arguments.push_back(OscValue::from_text(std::move(*text)));
      continue;
    }
    if (bytes.size() - position < 4) return fail("OSC-getal afgebroken");
    const std::uint32_t word = read_word(bytes, position);
    position += 4;
    if (letter == 'f') {
      if ((word & 0x7F800000u) == 0x7F800000u) return fail("OSC-getal ongeldig");
      message.arguments.push_back(OscValue::from_float(std::bit_cast<float>(word)));
    } else if (letter == 'i') {
      message.arguments.push_back(OscValue::from_int(static_cast<std::int32_t>(word)));
    } else {
      return fail("OSC-type niet ondersteund");
    }
  }
  if (position != bytes.size()) return fail("Extra OSC-gegevens");
  return message;
}

}  // namespace veltar
