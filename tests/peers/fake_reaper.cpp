/*
 * Answers HTTP requests on a loopback server as the web interface would, one request per
 * connection. The server hands each socket to handle, which reads the request head, lets answer
 * sort it by route, change the stored state and build the reply, logs it, and then sends it with
 * any fault the test chose. The setters, the logs and answer share the state under mutex_, while
 * observers and sending run without it. Acknowledgements have no timer: they wait in a list until
 * a status read finds them due.
 */
#include "tests/peers/fake_reaper.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "tests/peers/extstate_text.h"

namespace veltar::testing {

namespace {

constexpr std::string_view status_target = "/_/GET/EXTSTATE/VELTAR/status";
constexpr std::string_view command_prefix = "/_/SET/EXTSTATE/VELTAR/cmd/";
constexpr std::string_view heartbeat_prefix = "/_/SET/EXTSTATE/VELTAR/heartbeat/";
constexpr std::string_view get_prefix = "/_/GET/EXTSTATE/VELTAR/";
// Also matches command and heartbeat targets, so answer has to test for those two first.
constexpr std::string_view set_prefix = "/_/SET/EXTSTATE/VELTAR/";
constexpr std::size_t request_head_limit = 65536;

std::string reason_phrase(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    // Of the codes used here only 500 gets this far.
    default:
      return "Internal Server Error";
  }
}

// Text that does not parse becomes null, so a malformed command is still logged but never
// acknowledged.
Json json_or_null(std::string_view text) {
  auto parsed = parse_strict_json(text);
  return parsed ? std::move(*parsed) : Json();
}

}  // namespace

const char* route_name(ReaperRoute route) {
  switch (route) {
    case ReaperRoute::status:
      return "status";
    case ReaperRoute::command:
      return "command";
    case ReaperRoute::heartbeat:
      return "heartbeat";
    case ReaperRoute::other:
      return "other";
  }
  return "other";
}

FakeReaper::FakeReaper(Clock& clock)
    : clock_(clock), server_([this](int socket) { handle(socket); }), status_(default_status()) {}

// The members declared after server_ are destroyed before it, and its handler uses them, so the
// server has to be stopped here first.
FakeReaper::~FakeReaper() { stop(); }

Status FakeReaper::start(std::uint16_t port, bool any_address) { return server_.start(port, any_address); }

void FakeReaper::stop() { server_.stop(); }

// Call it after start, since a port of 0 is only replaced by a real one then.
std::string FakeReaper::base_address() const { return "127.0.0.1:" + std::to_string(port()); }

Json FakeReaper::default_status() {
  // The controller_time here equals the starting value of controller_time_, so the first status
  // read of an unfrozen fake reports 1000.25.
  return Json{
      {"version", "0.1.0"}, {"state", "idle"},      {"controller_time", 1000.0}, {"client", ""},           {"seq", 0},
      {"last_error", ""},   {"audio_fault", false}, {"project_available", true}, {"reaper_closing", false}};
}

// Replaces the whole object but leaves pending acknowledgements in place; one that falls due later
// still overwrites client, seq and last_error.
void FakeReaper::set_status(Json status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

void FakeReaper::set_status_field(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  status_[key] = std::move(value);
}

// Unlike a status read over HTTP, this does not move controller_time on.
Json FakeReaper::status() {
  std::lock_guard lock(mutex_);
  apply_due_acks();
  return status_;
}

// The counter stands still while frozen and does not take over a value set meanwhile. With the
// counter at 1000.5, freezing and setting 7.0 makes reads report 7.0; after unfreezing, the next
// read reports 1000.75.
void FakeReaper::freeze_controller_time(bool frozen) {
  std::lock_guard lock(mutex_);
  frozen_ = frozen;
}

// Affects only commands that arrive from now on; those already pending keep their due time and
// last_error. With a delay of zero, as at the start, the next status read shows the
// acknowledgement.
void FakeReaper::acknowledge_after(std::optional<Clock::Duration> delay, std::string last_error) {
  std::lock_guard lock(mutex_);
  ack_delay_ = delay;
  ack_last_error_ = std::move(last_error);
}

void FakeReaper::set_answer_fault(ReaperAnswerFault fault, std::optional<ReaperRoute> route) {
  std::lock_guard lock(mutex_);
  if (route) {
    // The route's numeric value is the index, so faults_ needs one slot for each enumerator of
    // ReaperRoute.
    faults_[static_cast<std::size_t>(*route)] = fault;
  } else {
    faults_.fill(fault);
  }
}

// Used only by the slow_head and slow_body faults. A request takes its copy when it is logged, so
// a later change does not alter an answer already under way.
void FakeReaper::set_answer_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_delay_ = delay;
}

void FakeReaper::set_status_reply_fault(StatusReplyFault fault) {
  std::lock_guard lock(mutex_);
  status_fault_ = fault;
}

// Takes precedence over any status reply fault.
void FakeReaper::set_raw_status_reply(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  raw_status_reply_ = std::move(body);
}

Status FakeReaper::set_listening(bool listening) { return server_.set_listening(listening); }

std::vector<FakeReaperRequest> FakeReaper::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeReaperWrite> FakeReaper::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<FakeReaperWrite> FakeReaper::heartbeats() const {
  std::lock_guard lock(mutex_);
  return heartbeats_;
}

std::size_t FakeReaper::count(ReaperRoute route) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const auto& request) { return request.route == route; }));
}

// Empties the logs only: the status, the stored keys and pending acknowledgements remain. count
// and wait_for start again from zero.
void FakeReaper::clear_log() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  commands_.clear();
  heartbeats_.clear();
}

void FakeReaper::set_request_observer(std::function<void(const FakeReaperRequest&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// Requests already in the log count too, so it can return at once. A true result means that the
// requests were logged, not that their answers have been sent.
bool FakeReaper::wait_for(ReaperRoute route, std::size_t wanted, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return logged_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& request) {
             return request.route == route;
           })) >= wanted;
  });
}

std::string FakeReaper::status_reply(std::string_view value) {
  return "EXTSTATE\tVELTAR\tstatus\t" + encode_extstate_value(value) + "\r\n";
}

// Applies what is due in order of arrival, so the last due command wins: if seq 4 and seq 5 are
// both due, the status ends with 5. The stable partition keeps that order, even when a later
// command had the shorter delay.
void FakeReaper::apply_due_acks() {
  const auto now = clock_.now();
  auto due_end = std::stable_partition(pending_acks_.begin(), pending_acks_.end(),
                                       [&](const PendingAck& ack) { return ack.due <= now; });
  for (auto it = pending_acks_.begin(); it != due_end; ++it) {
    status_["client"] = it->client;
    status_["seq"] = it->seq;
    status_["last_error"] = it->last_error;
  }
  // Each acknowledgement is applied once, so it cannot undo a status the test sets afterwards.
  pending_acks_.erase(pending_acks_.begin(), due_end);
}

// Needs mutex_ held. Acknowledgements and the clock step come before the choice of body, so the
// stored status moves on even when a raw or faulty reply goes out.
std::string FakeReaper::status_body() {
  apply_due_acks();
  if (!frozen_) {
    controller_time_ += 0.25;
    status_["controller_time"] = controller_time_;
  }
  if (raw_status_reply_) return *raw_status_reply_;
  // The faults below edit this copy, so the stored status stays good once the fault is lifted.
  Json status = status_;
  switch (status_fault_) {
    case StatusReplyFault::missing_tabs:
      return "EXTSTATE\tVELTAR\tstatus\r\n";
    case StatusReplyFault::empty_value:
      return "EXTSTATE\tVELTAR\tstatus\t\r\n";
    case StatusReplyFault::invalid_json:
      // Cuts the JSON after 20 characters, so the status has to be longer than that for the fault
      // to show.
      return status_reply(write_json(status).substr(0, 20));
    case StatusReplyFault::wrong_version:
      status["version"] = "0.1.1";
      break;
    case StatusReplyFault::invalid_utf8: {
      // A bad byte inside a string, so that only the encoding is wrong.
      status["note"] = "@";
      std::string reply = status_reply(write_json(status));
      // The byte goes in after the JSON is written, in place of the marker. The search takes the
      // first string that is exactly "@", so no other field should hold that value.
      reply.replace(reply.find("\"@\""), 3, "\"\xFF\"");
      return reply;
    }
    case StatusReplyFault::body_at_limit:
    case StatusReplyFault::body_over_limit: {
      // White space after the JSON keeps the status readable at any length.
      std::string reply = status_reply(write_json(status));
      const std::size_t wanted = reply_limit + (status_fault_ == StatusReplyFault::body_over_limit ? 1 : 0);
      // The spaces go in before the closing CR LF. A reply of 200 bytes gets 65,336 of them to
      // reach the limit, or 65,337 to pass it by one. The unpadded reply must not be longer than
      // wanted, as the subtraction is unsigned.
      reply.insert(reply.size() - 2, wanted - reply.size(), ' ');
      return reply;
    }
    case StatusReplyFault::none:
      break;
  }
  return status_reply(write_json(status));
}

// Needs mutex_ held. Fills in the request's route and value for the log, and hands back the fault
// that send_answer is to act out. The 404 and 500 faults return before anything is stored; with
// the other faults the request takes full effect and only its answer is spoilt.
FakeReaper::Answer FakeReaper::answer(FakeReaperRequest& request, ReaperAnswerFault& fault) {
  const std::string_view target = request.target;
  if (target == status_target) {
    request.route = ReaperRoute::status;
  } else if (target.starts_with(command_prefix)) {
    request.route = ReaperRoute::command;
    request.value = percent_decode(target.substr(command_prefix.size()));
  } else if (target.starts_with(heartbeat_prefix)) {
    request.route = ReaperRoute::heartbeat;
    request.value = percent_decode(target.substr(heartbeat_prefix.size()));
  }
  fault = faults_[static_cast<std::size_t>(request.route)];
  if (fault == ReaperAnswerFault::not_found) return {404, "Not found"};
  if (fault == ReaperAnswerFault::server_error) return {500, "Server error"};
  // The route and value are set by now, so a request with another method is logged under its route
  // but stores nothing.
  if (request.method != "GET") return {404, "Not found"};

  switch (request.route) {
    case ReaperRoute::status:
      return {200, status_body()};
    case ReaperRoute::command: {
      FakeReaperWrite write{request.at, request.value, json_or_null(request.value)};
      // A command without both client and seq is stored and logged but never acknowledged.
      if (ack_delay_ && write.json.is_object() && write.json.contains("client") && write.json.contains("seq")) {
        pending_acks_.push_back({request.at + *ack_delay_, write.json["client"], write.json["seq"], ack_last_error_});
      }
      extstate_["cmd"] = request.value;
      // This empties write, so the acknowledgement above has to copy its fields first.
      commands_.push_back(std::move(write));
      return {200, ""};
    }
    case ReaperRoute::heartbeat:
      extstate_["heartbeat"] = request.value;
      heartbeats_.push_back({request.at, request.value, json_or_null(request.value)});
      return {200, ""};
    case ReaperRoute::other:
      break;
  }
  // Any other key of the section, as the web interface keeps it.
  if (target.starts_with(set_prefix)) {
    const std::string_view rest = target.substr(set_prefix.size());
    // The first slash ends the key: foo/a%2Fb stores a/b under foo. Without a slash there is no
    // value, and the answer is 404.
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      request.value = percent_decode(rest.substr(slash + 1));
      extstate_[percent_decode(rest.substr(0, slash))] = request.value;
      return {200, ""};
    }
  } else if (target.starts_with(get_prefix)) {
    const std::string key = percent_decode(target.substr(get_prefix.size()));
    const auto found = extstate_.find(key);
    // A key never set reads as an empty value with code 200, not as 404.
    const std::string value = found == extstate_.end() ? "" : found->second;
    return {200, "EXTSTATE\tVELTAR\t" + key + "\t" + encode_extstate_value(value) + "\r\n"};
  }
  return {404, "Not found"};
}

void FakeReaper::handle(int socket) {
  const auto head = read_request_head(socket, server_, request_head_limit);
  if (!head) return;
  const std::string request_line = head->substr(0, head->find("\r\n"));
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  // Without a first space the second search starts at npos + 1, which wraps to 0, and finds none
  // either. Such a request is dropped unlogged and unanswered.
  if (first_space == std::string::npos || second_space == std::string::npos) return;

  FakeReaperRequest request;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  ReaperAnswerFault fault = ReaperAnswerFault::none;
  Answer reply;
  std::chrono::milliseconds delay;
  std::function<void(const FakeReaperRequest&)> observer;
  {
    std::lock_guard lock(mutex_);
    // Read under the lock, so that the log's order agrees with its times.
    request.at = clock_.now();
    reply = answer(request, fault);
    delay = answer_delay_;
    // Logged only after answer has set the route and value. Both happen under one lock, so a test
    // woken by wait_for also finds the matching entry in commands_ or heartbeats_.
    requests_.push_back(request);
    observer = observer_;
  }
  logged_.notify_all();
  // Runs without mutex_, so the observer may call the fake's own methods. The client gets no
  // answer until it returns.
  if (observer) observer(request);
  send_answer(socket, reply, fault, delay);
}

// Runs without mutex_, so a slow answer does not hold up other requests or the test's setters.
void FakeReaper::send_answer(int socket, const Answer& reply, ReaperAnswerFault fault,
                             std::chrono::milliseconds delay) {
  if (fault == ReaperAnswerFault::close_silently) return;
  if (fault == ReaperAnswerFault::slow_head && !server_.wait_unless_stopping(delay)) return;
  const int code = fault == ReaperAnswerFault::redirect ? 302 : reply.code;
  // A stalled body needs at least one byte still to come.
  const std::string body = fault == ReaperAnswerFault::slow_body && reply.body.empty() ? "\n" : reply.body;
  std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reason_phrase(code) +
                     "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n";
  if (code == 302) head += "Location: /_/elsewhere\r\n";
  head += "\r\n";
  if (fault != ReaperAnswerFault::slow_body) {
    send_all(socket, head + body);
    return;
  }
  // Content-Length already states the whole size, so the client keeps waiting for the rest. A body
  // of 5 bytes goes out as 2 and then 3; the lone newline as 0 and then 1.
  const std::size_t half = body.size() / 2;
  if (!send_all(socket, head + body.substr(0, half))) return;
  if (!server_.wait_unless_stopping(delay)) return;
  send_all(socket, std::string_view(body).substr(half));
}

}  // namespace veltar::testing
