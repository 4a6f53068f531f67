/*
 * Broadcasts or sends one question and gathers the answers in a single loop on the calling thread.
 * Each pass checks the end of the window and the stop flag, repeats the question when it is due,
 * then waits a short slice for one datagram. What arrives must pass the sender check, the decoder
 * and the identity check before it becomes an entry.
 */
#include "core/src/usb_osc/mixer_probe.h"

#include <algorithm>
#include <array>
#include <thread>

#include "core/src/usb_osc/codec/osc_codec.h"
#include "core/src/usb_osc/mixer_info.h"
#include "core/src/usb_osc/mixer_models.h"
#include "core/src/usb_osc/udp_socket.h"

namespace veltar {
namespace {

// The text check on the arguments must come before as_text is used, here and in probe_mixers_with,
// which reads arguments 1, 2 and 3 without checking them again.
bool is_identity_answer(const OscMessage& message) {
  if (message.address != "/xinfo" || message.arguments.size() != 4) return false;
  for (const auto& argument : message.arguments) {
    if (!argument.is_text()) return false;
  }
  return is_supported_model(message.arguments[2].as_text());
}

bool sender_may_answer(const Datagram& datagram, const Ipv4Endpoint& target) {
  // Even for a broadcast the answer must come from the port that was asked, which also drops our
  // own question if it is heard back from our system-picked port.
  if (!datagram.from_ipv4 || datagram.sender.port != target.port) return false;
  // A question to one address is answered by that address; a broadcast by anyone.
  if (target.address == ipv4_broadcast || target.address == ipv4_any) return true;
  return datagram.sender.address == target.address;
}

}  // namespace

Result<std::vector<Json>> probe_mixers(const Ipv4Endpoint& target, const std::atomic<bool>& stop) {
  return probe_mixers_with(target, stop, &recv_until);
}

Result<std::vector<Json>> probe_mixers_with(const Ipv4Endpoint& target, const std::atomic<bool>& stop,
                                            const ProbeReceive& receive) {
  std::vector<Json> found;
  if (stop.load()) return found;
  auto socket = bind_any_udp();
  if (!socket) return socket.failure();
  // The system refuses a send to a broadcast address unless the socket has this option; for a
  // single address it changes nothing.
  if (auto broadcast = enable_broadcast(*socket); !broadcast) return broadcast.failure();
  const std::string question = osc_encode("/xinfo", {});
  if (auto sent = send_datagram(*socket, question, target); !sent) return sent.failure();

  using std::chrono::steady_clock;
  const SteadyTime window_end = steady_clock::now() + probe_window;
  SteadyTime next_send = steady_clock::now() + probe_resend_interval;
  int sends = 1;
  std::array<char, osc_receive_buffer_bytes> buffer;
  for (;;) {
    if (steady_clock::now() >= window_end || stop.load()) return found;
    // The first send is already counted in sends, so two repeats remain, at roughly 600 and 1200
    // ms. Each repeat is timed from the one before it.
    if (sends < probe_sends && steady_clock::now() >= next_send) {
      if (auto sent = send_datagram(*socket, question, target); !sent) return sent.failure();
      next_send = steady_clock::now() + probe_resend_interval;
      ++sends;
    }
    // The slice keeps the stop flag responsive and never runs past the window: at 1950 ms the wait
    // ends at 2000, not at 2030.
    const SteadyTime wait_end = std::min(steady_clock::now() + probe_receive_wait, window_end);
    const ReceiveResult received = receive(*socket, buffer, wait_end);
    if (received.kind == ReceiveResult::Kind::Failed) {
      // The search goes on over such a failure, but at the pace of waiting.
      std::this_thread::sleep_until(wait_end);
      continue;
    }
    if (received.kind != ReceiveResult::Kind::Datagram) continue;
    const Datagram& datagram = received.datagram;
    if (datagram.truncated || !sender_may_answer(datagram, target)) continue;
    const auto message = osc_decode(received.bytes(buffer));
    if (!message || !is_identity_answer(*message)) continue;
    const std::string host = ipv4_address_text(datagram.sender.address);
    // A console may answer each repeat of the question, so only its first answer makes an entry.
    if (has_host(found, host)) continue;
    const auto& arguments = message->arguments;
    found.push_back(build_mixer_info(arguments[2].as_text(), arguments[1].as_text(), host, arguments[3].as_text()));
  }
}

}  // namespace veltar
