// A TCP server on 127.0.0.1 for fake peers: one thread accepts, one thread per
// connection runs the handler. Listening can be paused, so that clients meet a
// refused connection on the same port, and resumed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace veltar::testing {

class LoopbackTcpServer {
 public:
  // Gets the connected socket; the server closes it when the handler returns.
  using Handler = std::function<void(int socket)>;

  explicit LoopbackTcpServer(Handler handler);
  ~LoopbackTcpServer();
  LoopbackTcpServer(const LoopbackTcpServer&) = delete;
  LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

  // Port 0 lets the system choose; tests must never bind a fixed port on the
  // shared loopback. A peer alone in its own network namespace (a test host)
  // may take its real port on every address there.
  Status start(std::uint16_t port = 0, bool any_address = false);
  // Stops accepting, wakes waiting handlers and joins every thread.
  void stop();
  std::uint16_t port() const { return port_; }

  // Closes the listening socket (connections are refused) or opens it again on
  // the same port. Returns once the change is in effect.
  Status set_listening(bool listening);

  // Handlers wait through this, so that stop() cuts their delays short.
  // Gives false when the server is stopping.
  bool wait_unless_stopping(std::chrono::milliseconds delay);
  bool stopping() const { return stopping_; }

 private:
  void accept_loop();
  void reap_finished();

  Handler handler_;
  std::uint16_t port_ = 0;
  bool any_address_ = false;
  int listen_socket_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool want_listening_ = true;
  bool is_listening_ = false;
  Status listen_result_;

  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Connection> connections_;
};

// Sends all bytes; false when the peer is gone.
bool send_all(int socket, std::string_view bytes);

// An HTTP request's head up to its blank line (not included), or nothing when
// the client went away, stayed silent for 5 s, sent more than `limit` bytes or
// the server is stopping.
std::optional<std::string> read_request_head(int socket, const LoopbackTcpServer& server, std::size_t limit);

}  // namespace veltar::testing
