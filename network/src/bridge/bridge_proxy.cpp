/*
 * Reads the gateway record, turns its URL into a loopback address and sends one status request,
 * then uses the reply in two ways. apply_bridge_proxy looks only at the status line and adds the
 * bridge to the settings, while bridge_status parses the body and hands it back. Each call repeats
 * all the steps, and the first one that fails ends it with the unchanged settings or a fixed JSON
 * object.
 */
#include "network/src/bridge/bridge_proxy.h"

#include "base/utf8.h"
#include "network/src/bridge/bridge_exchange.h"
#include "network/src/bridge/gateway_client.h"

namespace veltar {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view present_status_line = "HTTP/1.1 200 OK\r\n";

Json unreachable() { return {{"available", false}, {"error", bridge_unreachable_text}, {"on_request", true}}; }

}  // namespace

HttpsClientSettings apply_bridge_proxy(HttpsClientSettings settings, bool wirn_marker, bool direct_only_marker) {
  auto gateway = read_gateway_client();
  if (!gateway) return settings;
  const auto address = bridge_address(gateway->proxy_url);
  if (!address) return settings;
  const auto reply =
      exchange_with_bridge(*address, bridge_status_request(gateway->password),
                           {.connect = milliseconds(300), .read = milliseconds(500), .write = milliseconds(500)});
  // The prefix includes the line end, so the whole status line has to match: "HTTP/1.1 200 Okay"
  // or an HTTP/1.0 answer leaves the client direct.
  if (!reply || !reply->starts_with(present_status_line)) return settings;

  // The password is moved out of gateway here, which is possible only because the status request
  // above has already been built from it.
  BridgeProxy bridge{.url = gateway->proxy_url, .password = std::move(gateway->password), .connect_headers = {}};
  if (direct_only_marker) bridge.connect_headers.push_back("x-veltar-direct-only: 1");
  if (wirn_marker) bridge.connect_headers.push_back("x-veltar-wirn: 1");
  settings.bridge = std::move(bridge);
  return settings;
}

Json bridge_status() {
  const auto gateway = read_gateway_client();
  if (!gateway) return {{"available", false}, {"on_request", false}};
  const auto address = bridge_address(gateway->proxy_url);
  if (!address) return unreachable();
  const auto reply =
      exchange_with_bridge(*address, bridge_status_request(gateway->password),
                           {.connect = milliseconds(1000), .read = milliseconds(1000), .write = std::nullopt});
  if (!reply || !is_valid_utf8(*reply)) return unreachable();
  const std::size_t head_end = reply->find("\r\n\r\n");
  if (head_end == std::string::npos) return unreachable();
  // The 4 skips the blank line's own "\r\n\r\n", so parsing starts at the body's first byte.
  auto body = parse_strict_json(std::string_view(*reply).substr(head_end + 4));
  if (!body) return unreachable();
  return std::move(*body);
}

}  // namespace veltar
