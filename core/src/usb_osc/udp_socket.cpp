/*
 * Wraps the system's UDP calls so that a UdpSocket owns its descriptor and failures come back as
 * text. Endpoints are in host byte order throughout and are converted only where they meet the
 * system's structures. Both receive functions share receive_one: recv_until puts a poll loop with
 * a deadline around it, receive_waiting calls it once without waiting.
 */
#include "core/src/usb_osc/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/system_error.h"

namespace veltar {
namespace {

// The system wants port and address in network byte order, hence htons and htonl; receive_one and
// local_endpoint convert back.
sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

Status set_flag_option(const UdpSocket& socket, int option) {
  const int on = 1;
  if (::setsockopt(socket.descriptor(), SOL_SOCKET, option, &on, sizeof on) != 0) return fail(last_system_error());
  return success();
}

ReceiveResult receive_one(const UdpSocket& socket, std::span<char> buffer, int flags) {
  sockaddr_storage sender{};
  socklen_t sender_size = sizeof sender;
  // MSG_TRUNC makes the kernel report the datagram's real size, so a datagram
  // longer than the buffer is recognised instead of read as its first bytes.
  const ssize_t received = ::recvfrom(socket.descriptor(), buffer.data(), buffer.size(), flags | MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&sender), &sender_size);
  ReceiveResult result;
  if (received < 0) {
    // Nothing to read and an interrupted call are no failures: the result stays Nothing, on which
    // recv_until goes round again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return result;
    result.kind = ReceiveResult::Kind::Failed;
    result.error = last_system_error();
    return result;
  }
  result.kind = ReceiveResult::Kind::Datagram;
  result.datagram.size = static_cast<std::size_t>(received);
  // With a 512-byte buffer, a datagram of 600 bytes gives size 600 and truncated true, while only
  // 512 bytes were written.
  result.datagram.truncated = result.datagram.size > buffer.size();
  if (sender.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(sender);
    result.datagram.from_ipv4 = true;
    result.datagram.sender = {ntohl(ipv4.sin_addr.s_addr), ntohs(ipv4.sin_port)};
  }
  return result;
}

}  // namespace

// Closes its own descriptor before taking the other's, so none leaks. Without the self check,
// moving a socket to itself would close it.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = other.release();
  }
  return *this;
}

// Resetting to -1 makes a second close, such as the destructor's, do nothing; otherwise it could
// close a number the system has since given to something else.
void UdpSocket::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

// Gives up ownership without closing, so the moved-from socket's destructor leaves the descriptor
// alone.
int UdpSocket::release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

Result<UdpSocket> bind_udp(const Ipv4Endpoint& endpoint, bool share_port) {
  UdpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.is_open()) return fail(last_system_error());
  if (share_port) {
    // Has to be set before bind, because bind is what checks whether the port may be shared. An
    // early return closes the socket through its destructor.
    if (auto shared = set_flag_option(socket, SO_REUSEADDR); !shared) return shared.failure();
  }
  const sockaddr_in address = to_sockaddr(endpoint);
  if (::bind(socket.descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(last_system_error());
  }
  return socket;
}

Result<UdpSocket> bind_any_udp() { return bind_udp({ipv4_any, 0}); }

Status set_non_blocking(const UdpSocket& socket) {
  const int flags = ::fcntl(socket.descriptor(), F_GETFL);
  if (flags < 0) return fail(last_system_error());
  // The other flags are kept, and a descriptor that is already non-blocking, as those from
  // bind_udp are, costs no second call.
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(socket.descriptor(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(last_system_error());
  }
  return success();
}

Status enable_broadcast(const UdpSocket& socket) { return set_flag_option(socket, SO_BROADCAST); }

Result<Ipv4Endpoint> local_endpoint(const UdpSocket& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(socket.descriptor(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(last_system_error());
  }
  if (address.sin_family != AF_INET) return fail(system_error_text(EAFNOSUPPORT));
  return Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

Status send_datagram(const UdpSocket& socket, std::string_view bytes, const Ipv4Endpoint& to) {
  const sockaddr_in address = to_sockaddr(to);
  for (;;) {
    const ssize_t sent = ::sendto(socket.descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) return success();
    // Only an interrupted call is repeated, as it handed nothing over. A full send buffer on the
    // non-blocking socket is reported as a failure rather than waited for.
    if (errno != EINTR) return fail(last_system_error());
  }
}

// The size may exceed the buffer after truncation, so the view is cut to what was really written.
std::string_view ReceiveResult::bytes(std::span<const char> buffer) const {
  return {buffer.data(), std::min(datagram.size, buffer.size())};
}

int poll_timeout_ms(std::chrono::steady_clock::duration remaining) {
  if (remaining <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounding down would turn the last 0.4 ms into 0, and recv_until would spin through polls until
  // the deadline; rounding up gives 1.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

ReceiveResult recv_until(const UdpSocket& socket, std::span<char> buffer, SteadyTime deadline) {
  // Poll can announce a datagram that the system then discards, for instance on a bad checksum. A
  // blocking receive would then hang past the deadline, while a non-blocking one returns and the
  // loop goes on.
  if (auto mode = set_non_blocking(socket); !mode) return {ReceiveResult::Kind::Failed, {}, mode.error()};
  for (;;) {
    const auto remaining = deadline - std::chrono::steady_clock::now();
    // A deadline already past gives Nothing without looking, even if a datagram is waiting;
    // receive_waiting is the call for that.
    if (remaining <= std::chrono::steady_clock::duration::zero()) return {};
    pollfd waiting{socket.descriptor(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, poll_timeout_ms(remaining));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {ReceiveResult::Kind::Failed, {}, last_system_error()};
    }
    // The deadline is judged at the top of the loop, not by poll's timeout, which may have been
    // capped at INT_MAX.
    if (ready == 0) continue;
    if (waiting.revents & POLLNVAL) return {ReceiveResult::Kind::Failed, {}, system_error_text(EBADF)};
    // Other poll events, such as a socket error, also come here, so that recvfrom fetches the
    // actual error.
    ReceiveResult result = receive_one(socket, buffer, 0);
    if (result.kind != ReceiveResult::Kind::Nothing) return result;
  }
}

ReceiveResult receive_waiting(const UdpSocket& socket, std::span<char> buffer) {
  // MSG_DONTWAIT holds for this call alone, so it does not wait even on a descriptor in blocking
  // mode.
  return receive_one(socket, buffer, MSG_DONTWAIT);
}

}  // namespace veltar
