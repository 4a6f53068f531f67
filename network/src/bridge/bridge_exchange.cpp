/*
 * Carries out one request and reply over a fresh stream connection: connect within a limit, set
 * the read and write limits, send everything, then read until the other side closes or the reply
 * limit is reached. Failures at any step give nullopt without a reason, while an empty string
 * means the other side closed without sending anything. The socket is closed on every way out.
 */
#include "network/src/bridge/bridge_exchange.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace veltar {

namespace {

// Owns the descriptor; copying is barred because two owners would close the same number twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A blocking connect cannot be given this limit directly, so the socket is made non-blocking, poll
// waits for the connection, and the old flags are put back so later sends and receives wait under
// their own limits. After false the flags may still be changed, so the caller should only close
// the socket.
bool connect_within(int fd, const sockaddr_storage& address, std::chrono::milliseconds limit) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd wait{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&wait, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    // Poll also reports a refused connection as ready; only SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

bool set_limit(int fd, int option, std::chrono::milliseconds limit) {
  // 1500 ms becomes 1 s and 500000 µs. A limit of 0 means no limit to the system.
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A stream may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL turns a
    // closed connection into an error instead of a SIGPIPE, which would end the process by
    // default.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::optional<std::string> exchange_with_bridge(const sockaddr_storage& address, std::string_view request,
                                                const BridgeExchangeLimits& limits) {
  Socket socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0 || !connect_within(socket.fd(), address, limits.connect)) return std::nullopt;
  if (!set_limit(socket.fd(), SO_RCVTIMEO, limits.read)) return std::nullopt;
  if (limits.write && !set_limit(socket.fd(), SO_SNDTIMEO, *limits.write)) return std::nullopt;
  if (!send_all(socket.fd(), request)) return std::nullopt;

  std::string reply;
  char buffer[bridge_reply_limit];
  while (reply.size() < bridge_reply_limit) {
    // Asks only for the room left, so the reply never exceeds bridge_reply_limit; once full, it is
    // returned without waiting for the close. The read limit applies to each receive anew.
    const ssize_t got = ::recv(socket.fd(), buffer, bridge_reply_limit - reply.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;  // the read limit ends here as well
    if (got == 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  return reply;
}

}  // namespace veltar
