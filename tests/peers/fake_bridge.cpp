/*
 * Serves one request per connection: handle reads the head, judges and logs it, then sends a 407,
 * sends the reply the test set, or passes a CONNECT on to tunnel. The reply, its held-open flag
 * and the log are shared with the test and guarded by mutex_, which is released before anything is
 * sent. Loops that wait on sockets poll in steps of 100 ms, so that they notice when the server is
 * stopping.
 */
#include "tests/peers/fake_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <optional>

namespace veltar::testing {

namespace {

// A head that reaches this size without its empty line is handed on as it is.
constexpr std::size_t head_limit = 65536;

std::optional<std::string> read_head(int socket, LoopbackTcpServer& server) {
  std::string head;
  char byte;
  // One byte at a time, so nothing after the head (tunnelled bytes) is taken.
  while (head.size() < head_limit && !head.ends_with("\r\n\r\n")) {
    pollfd wait{socket, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 100);
    if (server.stopping() || ready < 0) return std::nullopt;
    if (ready == 0) continue;
    if (::recv(socket, &byte, 1, 0) != 1) return std::nullopt;
    head += byte;
  }
  return head;
}

int connect_loopback(std::string_view target) {
  const std::size_t colon = target.rfind(':');
  if (colon == std::string_view::npos || target.substr(0, colon) != "127.0.0.1") return -1;
  std::uint16_t port = 0;
  const auto port_text = target.substr(colon + 1);
  if (std::from_chars(port_text.data(), port_text.data() + port_text.size(), port).ec != std::errc()) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

FakeBridge::FakeBridge(std::string token) : token_(std::move(token)), server_([this](int socket) { handle(socket); }) {
  reply_ = json_reply(R"({"available":true})");
}

// The handlers use mutex_, reply_ and requests_, which are declared after server_ and therefore
// destroyed before it, so serving has to stop first.
FakeBridge::~FakeBridge() { stop(); }

Status FakeBridge::start() { return server_.start(); }

void FakeBridge::stop() { server_.stop(); }

void FakeBridge::set_status_reply(std::string reply, bool held_open) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
  held_open_ = held_open;
}

std::string FakeBridge::json_reply(const std::string& body, int status) {
  // The length counts the body's bytes, so a client can tell a whole reply from a cut one.
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Other") +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::vector<FakeBridgeRequest> FakeBridge::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeBridge::handle(int socket) {
  const auto head = read_head(socket, server_);
  if (!head) return;
  const std::string status_request =
      "GET /veltar-status HTTP/1.1\r\nProxy-Authorization: Basic " + token_ + "\r\nConnection: close\r\n\r\n";
  const bool is_connect = head->starts_with("CONNECT ");
  // A CONNECT is judged by its token line alone, as its target varies; the line breaks on both
  // sides make the whole line count, so a longer token does not match. The status request must
  // match entirely.
  const bool accepted = is_connect
                            ? head->find("\r\nProxy-Authorization: Basic " + token_ + "\r\n") != std::string::npos
                            : *head == status_request;
  std::string reply;
  bool held_open = false;
  {
    std::lock_guard lock(mutex_);
    // Logged before any answer goes out, so a client that has its reply can already find the
    // request in requests().
    requests_.push_back({*head, accepted});
    reply = reply_;
    held_open = held_open_;
  }
  if (!accepted) {
    send_all(socket, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (is_connect) {
    tunnel(socket, head->substr(8, head->find(' ', 8) - 8));
    return;
  }
  send_all(socket, reply);
  if (held_open) server_.wait_unless_stopping(std::chrono::seconds(5));
}

void FakeBridge::tunnel(int socket, const std::string& target) {
  const int site = connect_loopback(target);
  if (site < 0) {
    send_all(socket, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  send_all(socket, "HTTP/1.1 200 Connection established\r\n\r\n");
  char buffer[16384];
  pollfd ends[2] = {{socket, POLLIN, 0}, {site, POLLIN, 0}};
  while (!server_.stopping()) {
    const int ready = ::poll(ends, 2, 100);
    if (ready < 0) break;
    bool closed = false;
    for (int from = 0; from < 2 && !closed; ++from) {
      // A hang-up or error sets revents too, even though just POLLIN was asked for, and the recv
      // below then reports it.
      if (ends[from].revents == 0) continue;
      const ssize_t got = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
      // Bytes from one end go to the other, 1 - from. The test for got <= 0 comes first, so a
      // failed read never reaches the cast. When either end closes, the whole tunnel ends.
      closed = got <= 0 || !send_all(ends[1 - from].fd, std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    if (closed) break;
  }
  ::close(site);
}

}  // namespace veltar::testing
