// The TCP stream under a companion channel: an owned socket, closed when
// dropped, and the socket settings the channel relies on.
#pragma once

#include <chrono>

namespace veltar {

class WireStream {
 public:
  WireStream() = default;
  explicit WireStream(int fd) : fd_(fd) {}
  ~WireStream();
  WireStream(WireStream&& other) noexcept;
  WireStream& operator=(WireStream&& other) noexcept;
  WireStream(const WireStream&) = delete;
  WireStream& operator=(const WireStream&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// Blocking mode, close-on-exec (no child process inherits a companion connection)
// and, on TCP, no Nagle delay, so that a small frame after a large one leaves at once.
bool set_stream_blocking(const WireStream& stream);

// The receive time-out, then the send time-out; a blocked read or write ends with a
// failure once it has waited that long.
bool set_stream_timeouts(const WireStream& stream, std::chrono::milliseconds timeout);

}  // namespace veltar
