#include "core/src/sample_link/sample_link.h"

#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "base/wake_signal.h"
#include "core/src/sample_link/sample_reply_cache.h"
#include "core/src/sample_link/sample_request.h"

namespace veltar {

bool is_loopback_sender(const Ipv4Endpoint& sender) { return (sender.address >> 24) == 127; }

Result<std::uint16_t> start_sample_link(std::shared_ptr<UsbHandle> usb, StopFlag closing, std::uint16_t port,
                                        const ThreadStarter& start_thread) {
  // The system's own reason is dropped: a second Recorder is by far the likeliest.
  auto bound = bind_udp({ipv4_loopback, port});
  if (!bound) return fail(sample_port_taken_text);
  const auto local = local_endpoint(*bound);
  if (!local) return fail(sample_port_missing_text);
  if (auto mode = set_non_blocking(*bound); !mode) return mode.failure();
  // A thread body must be copyable; the socket is not.
  auto socket = std::make_shared<UdpSocket>(std::move(*bound));
  auto started = start_thread(sample_link_thread_name,
                              [closing, socket, usb] { sample_link_loop(closing, std::move(*socket), usb); });
  if (!started) return fail(sample_link_not_started_text);
  return local->port;
}

void sample_link_loop(const StopFlag& closing, UdpSocket socket, const std::shared_ptr<UsbHandle>& usb) {
  SampleReplyCache replies;
  std::array<char, sample_link_buffer_bytes> buffer{};
  const auto limit = closing->longest_wait(sample_link_receive_wait);
  while (!closing->load()) {
    // Received after any wake, not only a readable one: a pending socket error
    // is taken by the receive and cannot wake the wait again and again.
    (void)wait_until_readable({socket.descriptor(), closing->descriptor()}, limit);
    const auto received = receive_waiting(socket, buffer);
    if (received.kind != ReceiveResult::Kind::Datagram) continue;
    const Datagram& datagram = received.datagram;
    if (datagram.truncated || !datagram.from_ipv4 || !is_loopback_sender(datagram.sender)) continue;
    const auto reply = handle_sample_request(received.bytes(buffer), *usb, replies);
    if (!reply) continue;
    // A mixing app that is gone is not this link's concern.
    (void)send_datagram(socket, write_json(*reply), datagram.sender);
  }
}

}  // namespace veltar
