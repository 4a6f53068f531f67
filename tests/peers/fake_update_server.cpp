/*
 * Serves prepared answers over TLS to an HTTPS client under test and logs what it asked for. start
 * makes a certificate for the host name and the TLS context before it opens the port, and reach
 * then tells the client how to get there and which authority to accept. Each connection goes
 * through handle, which does the handshake, reads one request head, logs it, picks the answer for
 * its path or else the general one, and closes. The log and the answers are shared with the test
 * under mutex_.
 */
#include "tests/peers/fake_update_server.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <csignal>
#include <string_view>

namespace veltar::testing {

namespace {

constexpr std::size_t update_request_head_limit = 65536;

// Lets a unique_ptr free the session on every early return of handle.
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::string status_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 503:
      return "Service Unavailable";
    default:
      return "Other";
  }
}

// Sends pieces of at most 16384 bytes, which keeps the length within an int, and moves on by what
// was really written. Empty input succeeds without a call to SSL_write.
bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 16384)));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

FakeUpdateServer::FakeUpdateServer(std::string host)
    : host_(std::move(host)), server_([this](int socket) { handle(socket); }) {}

FakeUpdateServer::~FakeUpdateServer() { stop(); }

Status FakeUpdateServer::start() {
  auto identity = make_test_tls_identity(host_);
  if (!identity) return identity.failure();
  identity_ = std::move(*identity);
  context_.reset(SSL_CTX_new(TLS_server_method()));
  if (!context_ || SSL_CTX_use_certificate(context_.get(), identity_.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_.get(), identity_.key.get()) != 1) {
    return fail("the fake update server's TLS context cannot be made");
  }
  // Comes last because the handler makes its sessions from context_.
  return server_.start();
}

void FakeUpdateServer::stop() { server_.stop(); }

// Call it after start, which sets both the port and the certificate authority. The entry sends
// connections for host_ on port 443 to this server's loopback port, so the client can keep using
// the real host name.
HttpsReach FakeUpdateServer::reach() const {
  return HttpsReach{.connect_to = {host_ + ":443:127.0.0.1:" + std::to_string(port())},
                    .trusted_ca_pem = identity_.ca_pem};
}

void FakeUpdateServer::set_answer(FakeUpdateAnswer answer) {
  std::lock_guard lock(mutex_);
  // A new object replaces the old one instead of changing it, so a connection still sending the
  // old answer is not disturbed.
  answer_ = std::make_shared<const FakeUpdateAnswer>(std::move(answer));
}

void FakeUpdateServer::set_answer_for(const std::string& path, FakeUpdateAnswer answer) {
  std::lock_guard lock(mutex_);
  // Wins over the general answer for this path, whatever the order of the two calls.
  answers_by_path_[path] = std::make_shared<const FakeUpdateAnswer>(std::move(answer));
}

std::vector<FakeUpdateRequest> FakeUpdateServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeUpdateServer::clear_log() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeUpdateServer::handle(int socket) {
  // A client that hangs up mid-answer (a refused status, a body over its
  // limit) makes the next write fail instead of ending the test program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // A client that stops talking must not hold the test up for ever.
  const timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
  if (!ssl || SSL_set_fd(ssl.get(), socket) != 1 || SSL_accept(ssl.get()) != 1) return;

  FakeUpdateRequest request;
  // The name is null when the client sent none in its handshake, and server_name then keeps its
  // default.
  if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name)) request.server_name = name;
  char buffer[4096];
  while (request.head.find("\r\n\r\n") == std::string::npos && request.head.size() < update_request_head_limit) {
    const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
    // A client that closes or times out before its head is complete leaves no entry in the log.
    if (got <= 0) return;
    request.head.append(buffer, static_cast<std::size_t>(got));
  }
  request.head.resize(request.head.find("\r\n\r\n"));

  // "GET /path HTTP/1.1": the path lies between the first two spaces.
  const std::size_t path_start = request.head.find(' ') + 1;
  // For "GET /a HTTP/1.1" the path starts at 4 and the next space is at 6, which gives the 2
  // characters "/a". A query string stays part of the path and has to match too.
  const std::string path = request.head.substr(path_start, request.head.find(' ', path_start) - path_start);
  std::shared_ptr<const FakeUpdateAnswer> chosen;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    const auto by_path = answers_by_path_.find(path);
    // Copying the pointer keeps the answer alive after the lock is released, so sending does not
    // block the test.
    chosen = by_path != answers_by_path_.end() ? by_path->second : answer_;
  }
  const FakeUpdateAnswer& answer = *chosen;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + status_phrase(answer.status) + "\r\n";
  head += "Content-Type: application/json\r\n";
  if (answer.state_length) {
    // With missing_bytes above zero the body ends early: 100 bytes and 20 missing state a length
    // of 120, and the connection closes after 100. With no length stated, only the close marks the
    // end.
    head += "Content-Length: " + std::to_string(answer.body.size() + answer.missing_bytes) + "\r\n";
  }
  if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  // The TLS closing message goes out only after a complete write; after a failed one the session
  // is just freed.
  if (write_all(ssl.get(), head) && write_all(ssl.get(), answer.body)) SSL_shutdown(ssl.get());
}

}  // namespace veltar::testing
