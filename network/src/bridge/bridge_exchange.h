// One exchange with the bridge over a plain TCP connection: connect within a
// limit, write the status request, read until the bridge closes. The limits
// are per step, so a missing or stalled bridge costs about a second at most.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veltar {

inline constexpr std::size_t bridge_reply_limit = 8192;  // bytes

struct BridgeExchangeLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds read;  // each single read
  std::optional<std::chrono::milliseconds> write;
};

// The reply, cut at the limit without error, or nothing when connecting,
// setting a limit, writing or any read fails (a read's limit included).
std::optional<std::string> exchange_with_bridge(const sockaddr_storage& address, std::string_view request,
                                                const BridgeExchangeLimits& limits);

}  // namespace veltar
