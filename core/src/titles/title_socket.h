// The UDP socket on which the song-list app's titles arrive: IPv4, bound to
// 127.0.0.1, non-blocking. Answers go back to each datagram's sender.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace veltar {

// Where a datagram came from.
struct UdpSender {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// True for 127.0.0.0/8 and, for IPv6, ::1 only.
bool is_loopback_sender(const UdpSender& sender);

class TitleSocket {
 public:
  // Binds 127.0.0.1 at the port (0: one the system chooses); the system's
  // error text when it cannot.
  static Result<TitleSocket> bind(std::uint16_t port);

  TitleSocket(TitleSocket&& other) noexcept;
  TitleSocket& operator=(TitleSocket&& other) noexcept;
  TitleSocket(const TitleSocket&) = delete;
  TitleSocket& operator=(const TitleSocket&) = delete;
  ~TitleSocket();

  std::uint16_t port() const { return port_; }

  // Takes one waiting datagram into the buffer without waiting and gives its
  // length (a longer datagram is cut to the buffer) with its sender; nothing
  // when none is waiting or the receive fails.
  std::optional<std::pair<std::size_t, UdpSender>> receive(std::span<char> buffer);

  // Readable while a datagram waits; for a poll() beside other descriptors.
  int descriptor() const { return descriptor_; }

  // Sends without waiting; false when it could not be sent.
  bool send_to(const UdpSender& to, std::string_view bytes);

 private:
  TitleSocket(int descriptor, std::uint16_t port) : descriptor_(descriptor), port_(port) {}

  int descriptor_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace veltar
