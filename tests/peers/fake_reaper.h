// A fake of REAPER's web interface with the Recorder-script behind it, on a
// loopback port. It keeps the script's status in the extended-state section
// VELTAR, takes commands and heartbeats written there, acknowledges commands
// after a delay the test chooses (or never), can misbehave in every way the
// client must survive, and logs every request with its time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "tests/peers/loopback_tcp_server.h"

namespace veltar::testing {

enum class ReaperRoute { status, command, heartbeat, other };

// How the answer to a request goes wrong. The request still reaches the
// extended-state store first, except for not_found and server_error.
enum class ReaperAnswerFault {
  none,
  not_found,       // 404
  server_error,    // 500
  redirect,        // 302 to another path, with the normal body
  slow_head,       // nothing for the answer delay, then the normal answer
  slow_body,       // the head and half the body, then nothing for the answer delay
  close_silently,  // the connection closes without an answer
};

// What a status read answers instead of the script's good status.
enum class StatusReplyFault {
  none,
  wrong_version,    // "version":"0.1.1"
  missing_tabs,     // "EXTSTATE\tVELTAR\tstatus" without the value's TAB
  empty_value,      // "EXTSTATE\tVELTAR\tstatus\t": the script wrote nothing yet
  invalid_json,     // the value is cut off
  invalid_utf8,     // a 0xFF byte inside the status
  body_at_limit,    // the good status padded to exactly 65,536 bytes
  body_over_limit,  // the same, one byte longer
};

struct FakeReaperRequest {
  Clock::TimePoint at;  // on the fake's clock
  std::string method;
  std::string target;  // exactly as received
  ReaperRoute route = ReaperRoute::other;
  std::string value;  // a SET's value, percent-decoded
};

struct FakeReaperWrite {
  Clock::TimePoint at;
  std::string value;  // as stored
  Json json;          // the value read as JSON; null when it is not JSON
};

class FakeReaper {
 public:
  static constexpr std::uint16_t default_port = 8080;
  static constexpr std::size_t reply_limit = 65536;

  // Acknowledgement delays and log times run on this clock; answer delays are
  // real time, since the client's limits are.
  explicit FakeReaper(Clock& clock = system_clock());
  ~FakeReaper();
  FakeReaper(const FakeReaper&) = delete;
  FakeReaper& operator=(const FakeReaper&) = delete;

  // Port 0 (tests) lets the system choose; any_address for a test host of its own.
  Status start(std::uint16_t port = 0, bool any_address = false);
  void stop();
  std::uint16_t port() const { return server_.port(); }
  // "127.0.0.1:port", the base address for the client.
  std::string base_address() const;

  // The script's status object; the default one is a live, idle script. Its
  // controller_time moves on by 0.25 with every status read; while frozen it
  // keeps whatever value set_status or set_status_field gave it.
  static Json default_status();
  void set_status(Json status);
  void set_status_field(const std::string& key, Json value);
  Json status();  // with due acknowledgements applied
  void freeze_controller_time(bool frozen);

  // Copies a command's client and seq (and this last_error) into the status
  // once the delay has passed on the fake's clock; nothing: never.
  void acknowledge_after(std::optional<Clock::Duration> delay, std::string last_error = "");

  // Nothing as route: every route.
  void set_answer_fault(ReaperAnswerFault fault, std::optional<ReaperRoute> route = std::nullopt);
  void set_answer_delay(std::chrono::milliseconds delay);  // slow answers; 2 s unless set
  void set_status_reply_fault(StatusReplyFault fault);
  // An exact body for status reads; nothing: the status as built.
  void set_raw_status_reply(std::optional<std::string> body);
  // Connections are refused on the same port while not listening.
  Status set_listening(bool listening);

  std::vector<FakeReaperRequest> requests() const;
  std::vector<FakeReaperWrite> commands() const;
  std::vector<FakeReaperWrite> heartbeats() const;
  std::size_t count(ReaperRoute route) const;
  void clear_log();
  // Called for every request as it is logged (from the connection's thread).
  void set_request_observer(std::function<void(const FakeReaperRequest&)> observer);
  // Waits in real time until at least count requests of the route arrived.
  bool wait_for(ReaperRoute route, std::size_t count, std::chrono::milliseconds timeout) const;

  // The status reply the web interface gives for a status value.
  static std::string status_reply(std::string_view value);

 private:
  struct Answer {
    int code = 200;
    std::string body;
  };
  struct PendingAck {
    Clock::TimePoint due;
    Json client;
    Json seq;
    std::string last_error;
  };

  void handle(int socket);
  Answer answer(FakeReaperRequest& request, ReaperAnswerFault& fault);
  std::string status_body();
  void apply_due_acks();  // needs mutex_
  void send_answer(int socket, const Answer& answer, ReaperAnswerFault fault, std::chrono::milliseconds delay);

  Clock& clock_;
  LoopbackTcpServer server_;

  mutable std::mutex mutex_;
  mutable std::condition_variable logged_;
  Json status_;
  bool frozen_ = false;
  double controller_time_ = 1000.0;
  std::map<std::string, std::string> extstate_;  // other keys of the section VELTAR
  std::optional<Clock::Duration> ack_delay_ = Clock::Duration::zero();
  std::string ack_last_error_;
  std::vector<PendingAck> pending_acks_;
  std::array<ReaperAnswerFault, 4> faults_{};
  std::chrono::milliseconds answer_delay_{2000};
  StatusReplyFault status_fault_ = StatusReplyFault::none;
  std::optional<std::string> raw_status_reply_;
  std::vector<FakeReaperRequest> requests_;
  std::vector<FakeReaperWrite> commands_;
  std::vector<FakeReaperWrite> heartbeats_;
  std::function<void(const FakeReaperRequest&)> observer_;
};

const char* route_name(ReaperRoute route);

}  // namespace veltar::testing
