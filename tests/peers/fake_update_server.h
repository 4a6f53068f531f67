// A fake of the maker's download site over HTTPS, on a loopback port, with a
// certificate for the site's real host name signed by an authority made for
// the test. The client reaches it through libcurl's connect-to, so the URL,
// the Host header and the TLS server name stay the real ones. It answers every
// request with the answer the test set for its path, or else the general one,
// and logs each request's head.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "network/src/bridge/https_client_settings.h"
#include "tests/peers/loopback_tcp_server.h"
#include "tests/peers/test_tls_identity.h"

namespace veltar::testing {

struct FakeUpdateAnswer {
  int status = 200;
  std::string body{};
  std::string location{};  // a Location header when not empty
  // Announces this many bytes more than the body holds, then closes.
  std::size_t missing_bytes = 0;
  // Without a Content-Length the body simply ends when the connection closes.
  bool state_length = true;
};

struct FakeUpdateRequest {
  std::string server_name;  // the TLS server name the client asked for
  std::string head;         // the request line and headers, CR LF separated, without the empty line
};

class FakeUpdateServer {
 public:
  explicit FakeUpdateServer(std::string host);
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  Status start();
  void stop();
  std::uint16_t port() const { return server_.port(); }

  // How a client reaches this server under the real host name on port 443.
  HttpsReach reach() const;

  void set_answer(FakeUpdateAnswer answer);
  // The answer for requests of this path ("/downloads/…"), such as a release file.
  void set_answer_for(const std::string& path, FakeUpdateAnswer answer);
  std::vector<FakeUpdateRequest> requests() const;
  void clear_log();

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };

  void handle(int socket);

  std::string host_;
  TestTlsIdentity identity_;
  std::unique_ptr<SSL_CTX, ContextFree> context_;
  LoopbackTcpServer server_;

  mutable std::mutex mutex_;
  // Shared, so that a large release file is not copied for every request.
  std::shared_ptr<const FakeUpdateAnswer> answer_ = std::make_shared<FakeUpdateAnswer>();
  std::map<std::string, std::shared_ptr<const FakeUpdateAnswer>> answers_by_path_;
  std::vector<FakeUpdateRequest> requests_;
};

}  // namespace veltar::testing
