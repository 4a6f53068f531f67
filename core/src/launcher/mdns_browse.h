// The multicast DNS browse for the launcher service: a querier on port 5353
// that owns its socket and its timing, started and shut down per search.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"

namespace veltar {

inline constexpr const char* launcher_service_type = "_veltar-reaper._tcp.local.";

struct MdnsBrowseLimits {
  std::chrono::milliseconds window{800};  // from the browse's start
  std::chrono::milliseconds wait{50};     // longest wait for the next event
  std::size_t addresses = 8;              // the browse ends once this many are found
  std::uint16_t service_port = 17769;     // only services on this port count
};

// True for IPv4 addresses in 10/8, 172.16/12, 192.168/16, 127/8 and 169.254/16
// (host byte order): the band's own network, never the internet.
bool is_accepted_launcher_address(std::uint32_t address);

// The IPv4 addresses, as dotted text, of the launcher services that answered
// in the window, in the order they were resolved. A daemon or browse that
// cannot start finds nothing.
std::vector<std::string> browse_launcher_addresses(Clock& clock = system_clock(), const MdnsBrowseLimits& limits = {});

}  // namespace veltar
