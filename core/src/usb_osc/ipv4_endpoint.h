// An IPv4 address with a UDP port, the only kind of peer the mixer link has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltar {

struct Ipv4Endpoint {
  std::uint32_t address = 0;  // host byte order: 127.0.0.1 is 0x7F000001
  std::uint16_t port = 0;
  bool operator==(const Ipv4Endpoint&) const = default;
};

inline constexpr std::uint32_t ipv4_any = 0x00000000;        // 0.0.0.0
inline constexpr std::uint32_t ipv4_broadcast = 0xFFFFFFFF;  // 255.255.255.255
inline constexpr std::uint32_t ipv4_loopback = 0x7F000001;   // 127.0.0.1

// Dotted decimal, "192.168.1.20".
std::string ipv4_address_text(std::uint32_t address);

// The usual address-with-port form, "192.168.1.20:10023".
std::string endpoint_text(const Ipv4Endpoint& endpoint);

// Exactly four decimal numbers 0-255 separated by dots; no signs, no spaces
// and no leading zeros (which some readers take for octal).
std::optional<std::uint32_t> parse_ipv4_address(std::string_view text);

}  // namespace veltar
