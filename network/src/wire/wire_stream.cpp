/*
 * Owns a socket descriptor, with -1 for none, and sets the socket options the channel depends on.
 * Moving a stream passes the descriptor on, so that one object closes it. The option functions
 * only borrow it and answer false at the first call that fails, leaving earlier settings in place.
 */
#include "network/src/wire/wire_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace veltar {

WireStream::~WireStream() { close(); }

WireStream::WireStream(WireStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WireStream& WireStream::operator=(WireStream&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void WireStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool set_stream_blocking(const WireStream& stream) {
  const int fd = stream.fd();
  // Flags are read first so that the others survive the change; the same goes for the descriptor
  // flags below, where FD_CLOEXEC keeps the socket out of programs started later.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  const int descriptor_flags = ::fcntl(fd, F_GETFD);
  if (descriptor_flags < 0 || ::fcntl(fd, F_SETFD, descriptor_flags | FD_CLOEXEC) != 0) return false;
  int domain = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
  // TCP_NODELAY exists only for TCP, so setting it on a local socket would fail.
  if (domain != AF_INET && domain != AF_INET6) return true;  // a local socket pair in tests
  const int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool set_stream_timeouts(const WireStream& stream, std::chrono::milliseconds timeout) {
  // Splits the time because tv_usec must stay below a million: 1500 ms becomes 1 s and 500000 µs.
  // Zero means no time-out to the socket.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval value{};
  value.tv_sec = static_cast<time_t>(seconds.count());
  value.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(timeout - seconds).count());
  return ::setsockopt(stream.fd(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
         ::setsockopt(stream.fd(), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

}  // namespace veltar
