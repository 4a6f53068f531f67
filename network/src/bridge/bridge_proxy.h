// The application's side of the song-list app's internet bridge: route an
// HTTPS client through the bridge when it answers, and fetch the bridge's
// state for the diagnostics. Nothing is remembered between calls; no call
// reports an error (a client simply stays direct).
#pragma once

#include "base/strict_json.h"
#include "network/src/bridge/https_client_settings.h"

namespace veltar {

inline constexpr const char* bridge_unreachable_text = "Open Korbelt om de internettolm te vinden";

// The settings unchanged, or with the bridge added when its status request is
// answered with "HTTP/1.1 200 OK" within the probe's limits (300 ms to
// connect, 500 ms per write and read). direct_only_marker adds
// "x-veltar-direct-only: 1" and wirn_marker "x-veltar-wirn: 1" to the tunnel
// request, in that order.
HttpsClientSettings apply_bridge_proxy(HttpsClientSettings settings, bool wirn_marker, bool direct_only_marker);

// The bridge's own JSON status body, unchanged; without a usable
// "gateway-client.json" {"available":false,"on_request":false}; when the bridge
// cannot be reached or read {"available":false,"error":<text>,"on_request":true}.
Json bridge_status();

}  // namespace veltar
