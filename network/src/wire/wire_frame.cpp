/*
 * Moves length-prefixed frames over a stream's descriptor. Reading takes the 2-byte length first
 * and then that many bytes, both under the same deadline, without blocking in recv. Writing
 * gathers header and payload into one sendmsg and repeats it until both are gone, bounded only by
 * the socket's send time-out. After a failure part of a frame may have passed, so the stream can
 * no longer be relied on to stand at a frame boundary.
 */
#include "network/src/wire/wire_frame.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "base/wake_signal.h"

namespace veltar {
namespace {

constexpr const char* connection_broken = "Netwerkverbinding onderbroken";

// Reads exactly size bytes; false on end of stream, an error, or a deadline
// reached while bytes are still missing.
bool read_exactly(int fd, std::uint8_t* data, std::size_t size, const FrameDeadline& deadline) {
  while (size > 0) {
    // MSG_DONTWAIT keeps a blocking socket from waiting here, so that the wait below, cut to the
    // time left, is the only one.
    const ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
    if (got > 0) {
      data += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The result of the wait is ignored because the loop tries recv again anyway, and only an
    // empty socket leads back to this deadline test.
    const auto now = deadline.clock->now();
    if (now >= deadline.at) return false;
    (void)wait_until_readable({fd}, deadline.clock->real_wait_for(deadline.at - now));
  }
  return true;
}

}  // namespace

FrameDeadline frame_deadline_in(Clock& clock, Clock::Duration from_now) { return {&clock, clock.now() + from_now}; }

Result<std::vector<std::uint8_t>> read_frame(const WireStream& stream, const FrameDeadline& deadline) {
  std::uint8_t header[2];
  if (!read_exactly(stream.fd(), header, sizeof header, deadline)) return fail(connection_broken);
  // Bytes 0x01 0x2C give 256 + 44 = 300.
  const std::size_t size = (std::size_t{header[0]} << 8) | header[1];
  if (size == 0) return fail("Leeg netwerkframe");
  std::vector<std::uint8_t> payload(size);
  if (!read_exactly(stream.fd(), payload.data(), size, deadline)) return fail("Netwerkframe onderbroken");
  return payload;
}

Status write_frame(const WireStream& stream, std::span<const std::uint8_t> payload) {
  if (payload.size() > max_frame_size) return fail("Netwerkframe te groot");
  std::uint8_t header[2] = {static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
  iovec parts[2] = {{header, sizeof header}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = payload.empty() ? 1 : 2;
  while (message.msg_iovlen > 0) {
    // MSG_NOSIGNAL: a peer that has gone away is a failure here, not a signal that ends the program.
    const ssize_t sent = ::sendmsg(stream.fd(), &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // An expired send time-out also ends here, as sendmsg then answers -1 with EAGAIN.
    if (sent <= 0) return fail(connection_broken);
    auto left = static_cast<std::size_t>(sent);
    // Skips the parts that went out whole, then moves into the one that did not. With a 100-byte
    // payload and 50 bytes sent, the header takes 2, the payload advances by 48 and 52 remain.
    while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
      left -= message.msg_iov->iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base = static_cast<std::uint8_t*>(message.msg_iov->iov_base) + left;
      message.msg_iov->iov_len -= left;
    }
  }
  return success();
}

}  // namespace veltar
