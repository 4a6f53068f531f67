/*
 * Runs a small TCP server: an accept thread polls the listening socket and an eventfd, and starts
 * a thread with the handler for each connection. Other threads do not touch the listening socket
 * while the accept thread runs; set_listening() leaves a wish, writes to the eventfd and waits
 * until the loop has acted on it. stop() uses the same wake-up and then joins the accept thread
 * before the connection threads. The two free functions help handlers to send bytes and to read a
 * request head.
 */
#include "tests/peers/loopback_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"

namespace veltar::testing {

namespace {

Result<int> open_listener(std::uint16_t port, bool any_address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(last_system_error());
  // Lets the same port be bound again after a pause while earlier connections on it still linger
  // in the system.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(any_address ? INADDR_ANY : INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail(system_error_text(error));
  }
  return fd;
}

// Asks the system for the port, because after a bind to port 0 only the system knows the one it
// chose.
std::uint16_t bound_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

LoopbackTcpServer::LoopbackTcpServer(Handler handler) : handler_(std::move(handler)) {}

LoopbackTcpServer::~LoopbackTcpServer() { stop(); }

Status LoopbackTcpServer::start(std::uint16_t port, bool any_address) {
  any_address_ = any_address;
  auto listener = open_listener(port, any_address);
  if (!listener) return listener.failure();
  listen_socket_ = *listener;
  port_ = bound_port(listen_socket_);
  is_listening_ = want_listening_ = true;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return fail(last_system_error());
  // Must be reset before the thread starts, or after an earlier stop() the loop would end at once.
  stopping_ = false;
  accept_thread_ = std::thread([this] { accept_loop(); });
  return success();
}

void LoopbackTcpServer::stop() {
  if (!accept_thread_.joinable()) return;
  {
    // stopping_ is atomic, but changing it under the lock keeps a waiter from testing it just
    // before the change and then sleeping through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // The accept thread goes first: once it has ended, no connection can be added or reaped, and the
  // list is safe to walk without a lock.
  accept_thread_.join();
  for (auto& connection : connections_) connection.thread.join();
  connections_.clear();
  // Already -1 when the server is stopped during a pause.
  if (listen_socket_ >= 0) ::close(listen_socket_);
  ::close(wake_fd_);
  listen_socket_ = wake_fd_ = -1;
}

Status LoopbackTcpServer::set_listening(bool listening) {
  std::unique_lock lock(mutex_);
  want_listening_ = listening;
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // A failed reopening or a stop ends the wait too; otherwise the caller would wait for a state
  // that never comes.
  changed_.wait(lock, [&] { return is_listening_ == listening || !listen_result_ || stopping_; });
  Status result = listen_result_;
  // Hands a failure out once, so that the next call does not end early on an old one.
  listen_result_ = success();
  return result;
}

bool LoopbackTcpServer::wait_unless_stopping(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
}

void LoopbackTcpServer::reap_finished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      // The handler has returned by the time done is set, so this join does not hold up accepting
      // for long.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopbackTcpServer::accept_loop() {
  while (!stopping_) {
    {
      // Listening changes happen here, so that no thread polls a closed socket.
      std::lock_guard lock(mutex_);
      if (want_listening_ != is_listening_) {
        if (want_listening_) {
          auto listener = open_listener(port_, any_address_);
          if (listener) {
            listen_socket_ = *listener;
            is_listening_ = true;
          } else {
            listen_result_ = listener.failure();
            // Drops the wish after a failure, so the loop does not try the port again on each
            // turn.
            want_listening_ = false;
          }
        } else {
          ::close(listen_socket_);
          listen_socket_ = -1;
          is_listening_ = false;
        }
        changed_.notify_all();
      }
    }
    // poll() skips a negative descriptor, so during a pause this waits on the eventfd alone.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listen_socket_, POLLIN, 0}};
    // The limit of 200 ms makes the loop reap finished connections even when nobody connects.
    if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    reap_finished();
    if (listen_socket_ < 0 || !(fds[1].revents & POLLIN)) continue;
    const int socket = ::accept4(listen_socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // A std::list keeps its elements in place, so the reference given to the thread stays valid
    // while others are added or erased.
    auto& connection = connections_.emplace_back();
    connection.thread = std::thread([this, socket, &connection] {
      handler_(socket);
      ::close(socket);
      // Set last: from here on the accept thread may join this thread and erase the entry.
      connection.done = true;
    });
  }
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE
    // that would end the test process. A send may take part of the bytes; the rest goes in the
    // next round.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> read_request_head(int socket, const LoopbackTcpServer& server, std::size_t limit) {
  std::string head;
  char buffer[4096];
  // Waits in slices of 100 ms to notice a stop soon; 50 silent slices make the 5 s. Received data
  // does not reset the count, so silences add up over the request.
  for (int waited = 0; waited < 50 && !server.stopping();) {
    pollfd fd{socket, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 100);
    if (ready == 0) {
      ++waited;
      continue;
    }
    if (ready < 0) return std::nullopt;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
    // Searches all that has arrived, so a blank line split over two reads is found. Bytes after it
    // are dropped.
    if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) return head.substr(0, end);
    if (head.size() > limit) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace veltar::testing
