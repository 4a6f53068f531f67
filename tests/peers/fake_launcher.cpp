/*
 * Answers signed launcher requests on a loopback server and can be set to misbehave. For each
 * connection, handle parses the request head, checks the proof and the nonce, logs the request
 * with the status it will get, and sends the answer. A successful health check is answered with an
 * identity signed over the client's own time and nonce. Mode, statuses, used nonces and the log
 * are shared with the test under mutex_; handle copies the mode, so a later change does not touch
 * an answer in progress.
 */
#include "tests/peers/fake_launcher.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

#include "base/strict_json.h"
#include "core/src/launcher/launcher_client.h"
#include "core/src/launcher/launcher_proof.h"

namespace veltar::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t request_head_limit = 16384;
constexpr auto slow_delay = 1500ms;
const std::string wrong_key(64, '7');

std::string lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can have.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Names match whatever their case and the first match wins. An absent header gives an empty text,
// as an empty one does.
std::string header_value(const FakeLauncherRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.proof_headers) {
    if (lower(key) == lower(name)) return value;
  }
  return "";
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    default:
      return "Error";
  }
}

}  // namespace

FakeLauncher::FakeLauncher(std::string key, std::string host_id, std::string name)
    : server_([this](int socket) { handle(socket); }),
      key_(std::move(key)),
      host_id_(std::move(host_id)),
      name_(std::move(name)) {}

// A running handler uses this object's members, so serving has to stop before they are destroyed.
FakeLauncher::~FakeLauncher() { stop(); }

Status FakeLauncher::start(std::uint16_t port, bool any_address) { return server_.start(port, any_address); }

void FakeLauncher::stop() { server_.stop(); }

void FakeLauncher::set_mode(LauncherMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

void FakeLauncher::set_health_status(int status) {
  std::lock_guard lock(mutex_);
  health_status_ = status;
}

void FakeLauncher::set_start_status(int status) {
  std::lock_guard lock(mutex_);
  start_status_ = status;
}

std::vector<FakeLauncherRequest> FakeLauncher::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts by target alone, refused requests and other methods included.
std::size_t FakeLauncher::count(const std::string& target) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                [&](const FakeLauncherRequest& r) { return r.target == target; }));
}

void FakeLauncher::handle(int socket) {
  const auto head = read_request_head(socket, server_, request_head_limit);
  if (!head) return;
  FakeLauncherRequest request;
  std::size_t line_start = 0;
  // The first line is the request line, the rest are headers. Without a further line break,
  // line_end becomes the head's size and line_start passes it, which ends the loop.
  for (bool first = true; line_start <= head->size(); first = false) {
    std::size_t line_end = head->find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = head->size();
    const std::string line = head->substr(line_start, line_end - line_start);
    line_start = line_end + 2;
    if (first) {
      const auto space = line.find(' ');
      request.method = line.substr(0, space);
      // In "GET /health HTTP/1.1" the spaces are at 3 and 11, so the target is 11 - 3 - 1 = 7
      // characters from position 4.
      request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    if (lower(name).rfind("x-veltar-", 0) != 0) continue;
    std::string value = line.substr(colon + 1);
    // For a value of spaces alone the search gives npos, and erase then clears it all.
    value.erase(0, value.find_first_not_of(' '));
    request.proof_headers.emplace_back(name, value);
  }

  const LauncherStamp stamp{header_value(request, "X-Veltar-Time"), header_value(request, "X-Veltar-Nonce")};
  const bool start = request.method == "POST" && request.target == "/v1/reaper/start";
  const bool health = request.method == "GET" && request.target == "/health";
  const std::string signed_text = start ? start_signed_text(stamp) : health_signed_text(stamp);
  // Method and path must both fit one of the two known requests; for others the proof counts as
  // invalid whatever it says.
  request.proof_valid =
      (start || health) && launcher_proof(key_, signed_text) == header_value(request, "X-Veltar-Proof");

  LauncherMode mode;
  int status = 404;
  std::string body;
  {
    std::lock_guard lock(mutex_);
    mode = mode_;
    // Looking up and recording the nonce is one step under the lock, so two requests at once
    // cannot both use it. A refused request uses up its nonce too.
    request.nonce_reused = !nonces_.insert(stamp.nonce).second;
    // This check comes first, so the statuses set by the test reach just those requests that prove
    // themselves with a fresh nonce.
    if (!request.proof_valid || request.nonce_reused) {
      status = 401;
    } else if (start) {
      status = start_status_;
    } else if (health) {
      status = health_status_;
    }
    request.answered = status;
    requests_.push_back(request);
  }

  // A 204 may not carry a body, and a start request is answered with an empty one.
  if (health && status >= 200 && status <= 299 && status != 204) {
    OrderedJson answer = OrderedJson::object();
    answer["protocol"] = launcher_protocol;
    if (mode != LauncherMode::legacy) {
      // With another host id the proof is still made with the right key over that id, so the id is
      // the one thing wrong. The wrong_key mode is the reverse: right id, wrong proof.
      const std::string id = mode == LauncherMode::other_host_id ? other_host_id : host_id_;
      std::string proof =
          launcher_proof(mode == LauncherMode::wrong_key ? wrong_key : key_, identity_signed_text(id, name_, stamp));
      if (mode == LauncherMode::upper_case_proof) {
        std::transform(proof.begin(), proof.end(), proof.begin(), [](unsigned char c) { return std::toupper(c); });
      }
      answer["host_id"] = id;
      answer["name"] = name_;
      answer["proof"] = proof;
    }
    if (mode == LauncherMode::oversize || mode == LauncherMode::at_limit) {
      // The empty pad is measured first, so its name and quotes are counted. Each space then adds
      // one byte: with a limit of 1000 and 200 bytes measured, 800 spaces reach the limit and 801
      // pass it.
      answer["pad"] = "";
      const std::size_t size = write_json(answer).size();
      const std::size_t want = launcher_answer_limit + (mode == LauncherMode::oversize ? 1 : 0);
      answer["pad"] = std::string(want - size, ' ');
    }
    body = write_json(answer);
  }

  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  if (status == 301) reply += "Location: http://127.0.0.1:1/elsewhere\r\n";
  if (status != 204)
    reply += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  reply += "Connection: close\r\n\r\n";
  if (mode == LauncherMode::slow_head && !server_.wait_unless_stopping(slow_delay)) return;
  // The head already announces the full length, so the client knows that more is due during the
  // pause. A body of 101 bytes goes out as 50 and then 51.
  if (mode == LauncherMode::slow_body && !body.empty()) {
    if (!send_all(socket, reply + body.substr(0, body.size() / 2))) return;
    if (!server_.wait_unless_stopping(slow_delay)) return;
    send_all(socket, std::string_view(body).substr(body.size() / 2));
    return;
  }
  send_all(socket, reply + body);
}

}  // namespace veltar::testing
