// The song-list app leaves its internet bridge's port and password in
// "gateway-client.json" in its data folder under APPDATA; this reads and
// checks that file afresh on every call and builds the bridge's status request.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace veltar {

inline constexpr std::size_t gateway_client_limit = 2048;  // bytes

struct GatewayClient {
  std::string proxy_url;  // "http://127.0.0.1:<port>"
  std::string password;   // 64 hexadecimal digits; held only for one call, never logged
};

// Nothing when APPDATA is unset or empty, when the file cannot be read or is
// larger than the limit, when it is not JSON, or when "port" (1024 to 65535)
// or "password" breaks its rule. The data-folder overrides of the suite's
// apps do not move this file.
std::optional<GatewayClient> read_gateway_client();

// The bridge's address when the URL is "http://" with a loopback IP address
// and a port: IPv4 127.x.x.x, or [::1]. Host names are refused.
std::optional<sockaddr_storage> bridge_address(std::string_view proxy_url);

// The exact bytes that ask the bridge for its state: the status path, the
// Basic credentials of user "veltar", "Connection: close" and nothing else
// (no Host header).
std::string bridge_status_request(std::string_view password);

}  // namespace veltar
