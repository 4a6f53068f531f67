/*
 * Converts IPv4 addresses between a host-order number and dotted text. The parser is strict, so an
 * address text it accepts is printed back identically by ipv4_address_text.
 */
#include "core/src/usb_osc/ipv4_endpoint.h"

namespace veltar {

std::string ipv4_address_text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string endpoint_text(const Ipv4Endpoint& endpoint) {
  return ipv4_address_text(endpoint.address) + ":" + std::to_string(endpoint.port);
}

std::optional<std::uint32_t> parse_ipv4_address(std::string_view text) {
  std::uint32_t address = 0;
  std::size_t position = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (position >= text.size() || text[position] != '.') return std::nullopt;
      ++position;
    }
    const std::size_t start = position;
    std::uint32_t number = 0;
    // Stopping at three digits keeps the number below 1000; a fourth digit then fails the test for
    // a dot or for the end.
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - start < 3) {
      number = number * 10 + static_cast<std::uint32_t>(text[position] - '0');
      ++position;
    }
    const std::size_t digits = position - start;
    // "0" passes, but "01" does not.
    if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address = address << 8 | number;
  }
  if (position != text.size()) return std::nullopt;
  return address;
}

}  // namespace veltar
