/*
 * Sends JSON requests to the link over a UDP socket and matches the replies to them by id. A
 * request gets its missing fields, goes out as one datagram, and ask then reads replies until one
 * carries the same id or the time is up.
 */
#include "tests/peers/fake_mixing_app.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/uuid.h"

namespace veltar::testing {

FakeMixingApp::FakeMixingApp(Ipv4Endpoint link, std::uint32_t own_address) : link_(link) {
  auto bound = bind_udp({own_address, 0});
  // Port 0 lets the system choose, so the real port has to be read back from the socket below.
  if (!bound) throw std::runtime_error("fake mixing app: " + bound.error());
  socket_ = std::move(*bound);
  auto local = local_endpoint(socket_);
  if (!local) throw std::runtime_error("fake mixing app: " + local.error());
  own_ = *local;
}

Json FakeMixingApp::request(Json fields) const {
  if (!fields.contains("protocol")) fields["protocol"] = "veltar-usb-sample-1";
  if (!fields.contains("id")) fields["id"] = new_uuid_v4();
  return fields;
}

std::string FakeMixingApp::send(Json fields) {
  const Json object = request(std::move(fields));
  send_bytes(write_json(object));
  const auto id = object.find("id");
  // An id that the test gave as something other than a string comes back as empty text.
  return id->is_string() ? id->get<std::string>() : std::string();
}

void FakeMixingApp::send_bytes(std::string_view bytes) {
  if (auto sent = send_datagram(socket_, bytes, link_); !sent) throw std::runtime_error(sent.error());
}

std::optional<Json> FakeMixingApp::ask(Json fields, std::chrono::milliseconds limit) {
  const std::string id = send(std::move(fields));
  // One deadline covers the whole wait, so replies to other requests do not extend it; they are
  // passed over here but stay in replies_.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto reply = next_reply(std::max(left, std::chrono::milliseconds(0)));
    if (!reply) return std::nullopt;
    if (reply->value("id", "") == id) return reply;
  }
}

std::optional<Json> FakeMixingApp::next_reply(std::chrono::milliseconds limit) {
  std::array<char, 4096> buffer{};
  const auto received = recv_until(socket_, buffer, std::chrono::steady_clock::now() + limit);
  if (received.kind != ReceiveResult::Kind::Datagram) return std::nullopt;
  // Stored before parsing, so that replies() also holds text that is not valid JSON; such text is
  // returned as a JSON string.
  replies_.emplace_back(received.bytes(buffer));
  auto parsed = parse_strict_json(replies_.back());
  if (!parsed) return Json(replies_.back());
  return *parsed;
}

}  // namespace veltar::testing
