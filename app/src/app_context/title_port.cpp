/*
 * Turns the text of VELTAR_RECORDER_PORT into a port number, with the default in place of an
 * error.
 */
#include "app/src/app_context/title_port.h"

#include <cstdlib>

#include "base/utf8.h"

namespace veltar {

std::uint16_t parse_title_port(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return default_title_port;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return default_title_port;
  std::uint32_t port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return default_title_port;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so port stays below 655360 and cannot wrap: 65536 falls to the
    // default at its last digit, 00080 gives 80.
    if (port > 65535) return default_title_port;
  }
  return static_cast<std::uint16_t>(port);
}

std::uint16_t title_port_from_environment() {
  const char* value = std::getenv("VELTAR_RECORDER_PORT");
  return parse_title_port(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace veltar
