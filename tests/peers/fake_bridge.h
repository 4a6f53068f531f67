// A fake of the song-list app's internet bridge on a loopback port. It checks
// the status request byte for byte (Basic token included) and answers it with
// the reply the test set; it tunnels CONNECT requests that carry the right
// token to a loopback port. Every request head is logged as received.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "tests/peers/loopback_tcp_server.h"

namespace veltar::testing {

struct FakeBridgeRequest {
  std::string head;       // up to and including the empty line
  bool accepted = false;  // the status request's exact bytes, or a CONNECT with the right token
};

class FakeBridge {
 public:
  // token: the Basic token the bridge expects, as the test writes it down.
  explicit FakeBridge(std::string token);
  ~FakeBridge();
  FakeBridge(const FakeBridge&) = delete;
  FakeBridge& operator=(const FakeBridge&) = delete;

  Status start();
  void stop();
  std::uint16_t port() const { return server_.port(); }

  // The bytes answered to a right status request, sent before closing; a
  // wrong one gets "HTTP/1.1 407". While held open the connection stays open
  // after the reply until the client gives up.
  void set_status_reply(std::string reply, bool held_open = false);
  static std::string json_reply(const std::string& body, int status = 200);

  std::vector<FakeBridgeRequest> requests() const;

 private:
  void handle(int socket);
  void tunnel(int socket, const std::string& target);

  std::string token_;
  LoopbackTcpServer server_;
  mutable std::mutex mutex_;
  std::string reply_;
  bool held_open_ = false;
  std::vector<FakeBridgeRequest> requests_;
};

}  // namespace veltar::testing
