// How an HTTPS client to the download site is to be built: its time limits,
// the internet bridge when one is in the way, and, for tests, where the site's
// name leads and which certificate authority vouches for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltar {

// The song-list app's bridge on the loopback interface, which opens the
// tunnel to the site (an HTTP CONNECT) after checking the Basic credentials.
struct BridgeProxy {
  std::string url;       // "http://127.0.0.1:<port>"
  std::string password;  // the bridge's secret, user name "veltar"; never logged
  // "name: value" lines sent to the bridge on the CONNECT request only.
  std::vector<std::string> connect_headers;
};

// The program leaves this empty: the site's own name in DNS and the system's
// trusted authorities. Tests lead the name to a loopback port and trust their
// own authority, so the URL, the Host header and the TLS server name stay real.
struct HttpsReach {
  std::vector<std::string> connect_to{};  // libcurl "host:port:connect-host:connect-port" entries
  std::string trusted_ca_pem{};           // replaces the system's authorities when not empty
};

struct HttpsClientSettings {
  std::chrono::milliseconds connect_timeout{5000};
  // A request fails when no byte arrives for this long, while waiting for
  // the answer's head as well as between reads of its body.
  std::chrono::seconds stall_timeout{5};
  std::optional<BridgeProxy> bridge;
  HttpsReach reach;
};

}  // namespace veltar
