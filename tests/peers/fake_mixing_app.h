// Plays the mixing app on the other end of the sample link: sends one compact
// JSON object per datagram from a UDP socket of its own, with a fresh request
// id each time unless the test gives one, and keeps every reply it receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/udp_socket.h"

namespace veltar::testing {

class FakeMixingApp {
 public:
  // Sends to the link from an address of this machine (127.0.0.1 unless given).
  explicit FakeMixingApp(Ipv4Endpoint link, std::uint32_t own_address = ipv4_loopback);

  // The request object: the protocol and a fresh id are added unless present.
  Json request(Json fields) const;
  // Sends the request and gives the id it carries.
  std::string send(Json fields);
  // Sends exactly these bytes.
  void send_bytes(std::string_view bytes);
  // Sends and waits for the reply that carries the request's id.
  std::optional<Json> ask(Json fields, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The next reply, or none by the deadline.
  std::optional<Json> next_reply(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Every reply received, in order, as received.
  const std::vector<std::string>& replies() const { return replies_; }
  Ipv4Endpoint endpoint() const { return own_; }

 private:
  Ipv4Endpoint link_;
  Ipv4Endpoint own_;
  UdpSocket socket_;
  std::vector<std::string> replies_;
};

}  // namespace veltar::testing
