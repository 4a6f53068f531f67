// UDP sockets for the mixer link, the mixer search and the local sample link:
// close-on-exec, non-blocking, with receives that wait until a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/src/usb_osc/ipv4_endpoint.h"

namespace veltar {

class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(int descriptor) : descriptor_(descriptor) {}
  ~UdpSocket() { close(); }
  UdpSocket(UdpSocket&& other) noexcept : descriptor_(other.release()) {}
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int descriptor() const { return descriptor_; }
  bool is_open() const { return descriptor_ >= 0; }
  void close();

 private:
  int release();
  int descriptor_ = -1;
};

// A UDP socket bound to the endpoint (port 0: the system picks one).
// share_port lets several sockets of this machine bind the same port, the
// way several listeners can all hear one broadcast.
Result<UdpSocket> bind_udp(const Ipv4Endpoint& endpoint, bool share_port = false);

// A UDP socket bound to 0.0.0.0 on a port the system picks.
Result<UdpSocket> bind_any_udp();

Status set_non_blocking(const UdpSocket& socket);
Status enable_broadcast(const UdpSocket& socket);
Result<Ipv4Endpoint> local_endpoint(const UdpSocket& socket);

// Hands one datagram to the network; the system's text when it refuses.
Status send_datagram(const UdpSocket& socket, std::string_view bytes, const Ipv4Endpoint& to);

struct Datagram {
  std::size_t size = 0;    // the datagram's real size, also when it did not fit the buffer
  bool truncated = false;  // larger than the buffer: only the first bytes were kept
  bool from_ipv4 = false;
  Ipv4Endpoint sender;
};

struct ReceiveResult {
  enum class Kind { Datagram, Nothing, Failed };
  Kind kind = Kind::Nothing;
  Datagram datagram;  // Kind::Datagram
  std::string error;  // Kind::Failed: the system's text

  // The received bytes inside the buffer that was handed in.
  std::string_view bytes(std::span<const char> buffer) const;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// One datagram, or Nothing once the deadline has passed. Waits with poll;
// interrupted and would-block receives go round again, any other failure is
// returned with the system's text.
ReceiveResult recv_until(const UdpSocket& socket, std::span<char> buffer, SteadyTime deadline);

// One datagram that is already waiting, or Nothing without waiting.
ReceiveResult receive_waiting(const UdpSocket& socket, std::span<char> buffer);

// poll's time limit for what is left: whole milliseconds rounded up, at most
// the largest int, so a wait never ends before its deadline.
int poll_timeout_ms(std::chrono::steady_clock::duration remaining);

}  // namespace veltar
