// A fake of the launcher service on the recording Mac. GET /health checks the
// three proof headers and the proof and answers with its identity and its own
// proof; POST /v1/reaper/start checks the same and answers the status the test
// chose. A nonce seen before is refused. Every request is logged, so a test
// can assert that a start went out exactly once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "tests/peers/loopback_tcp_server.h"

namespace veltar::testing {

enum class LauncherMode {
  normal,
  legacy,            // an older launcher: no host_id, no proof
  wrong_key,         // its answer proof uses another key
  other_host_id,     // proves, with the right key, another Mac's identity
  upper_case_proof,  // its answer proof in upper-case hex
  oversize,          // an answer of 8193 bytes
  at_limit,          // an answer of exactly 8192 bytes
  slow_head,         // nothing for 1.5 s, then the answer
  slow_body,         // the head and part of the body, then nothing for 1.5 s
};

struct FakeLauncherRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> proof_headers;  // X-Veltar-*, in the order received
  bool proof_valid = false;
  bool nonce_reused = false;
  int answered = 0;  // the status sent
};

class FakeLauncher {
 public:
  static constexpr const char* other_host_id = "0b8f6a52-7c1d-4e3f-9a2b-5c6d7e8f9a0b";

  FakeLauncher(std::string key, std::string host_id, std::string name);
  ~FakeLauncher();
  FakeLauncher(const FakeLauncher&) = delete;
  FakeLauncher& operator=(const FakeLauncher&) = delete;

  // Port 0 lets the system choose; any_address for a test host of its own.
  Status start(std::uint16_t port = 0, bool any_address = false);
  void stop();
  std::uint16_t port() const { return server_.port(); }

  void set_mode(LauncherMode mode);
  // The health answer's status (2xx bodies are the identity, others empty).
  void set_health_status(int status);
  // The start answer's status, for a request with a valid proof.
  void set_start_status(int status);

  std::vector<FakeLauncherRequest> requests() const;
  std::size_t count(const std::string& target) const;

 private:
  void handle(int socket);

  LoopbackTcpServer server_;
  const std::string key_;
  const std::string host_id_;
  const std::string name_;
  mutable std::mutex mutex_;
  LauncherMode mode_ = LauncherMode::normal;
  int health_status_ = 200;
  int start_status_ = 200;
  std::set<std::string> nonces_;
  std::vector<FakeLauncherRequest> requests_;
};

}  // namespace veltar::testing
