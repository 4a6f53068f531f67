// Runs the fake REAPER web interface on loopback until interrupted, printing
// every request it receives. For trying the recorder by hand.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "tests/peers/fake_reaper.h"
#include "tests/support/fixed_point_text.h"

using veltar::testing::FakeReaper;
using veltar::testing::ReaperAnswerFault;
using veltar::testing::ReaperRoute;
using veltar::testing::StatusReplyFault;

namespace {

void usage() {
  std::fputs(
      "fake_reaper [--port N] [--ack-delay-ms N | --no-ack] [--frozen] [--answer-delay-ms N]\n"
      "            [--fault not_found|server_error|redirect|slow_head|slow_body|close_silently[:status|command|"
      "heartbeat]]\n"
      "            [--status-fault wrong_version|missing_tabs|empty_value|invalid_json|invalid_utf8|body_at_limit|"
      "body_over_limit]\n",
      stderr);
}

template <class Value>
bool look_up(const std::map<std::string_view, Value>& names, std::string_view name, Value& value) {
  const auto found = names.find(name);
  if (found == names.end()) return false;
  value = found->second;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string_view, ReaperAnswerFault> faults = {
      {"not_found", ReaperAnswerFault::not_found}, {"server_error", ReaperAnswerFault::server_error},
      {"redirect", ReaperAnswerFault::redirect},   {"slow_head", ReaperAnswerFault::slow_head},
      {"slow_body", ReaperAnswerFault::slow_body}, {"close_silently", ReaperAnswerFault::close_silently}};
  const std::map<std::string_view, ReaperRoute> routes = {
      {"status", ReaperRoute::status}, {"command", ReaperRoute::command}, {"heartbeat", ReaperRoute::heartbeat}};
  const std::map<std::string_view, StatusReplyFault> status_faults = {
      {"wrong_version", StatusReplyFault::wrong_version},    {"missing_tabs", StatusReplyFault::missing_tabs},
      {"empty_value", StatusReplyFault::empty_value},        {"invalid_json", StatusReplyFault::invalid_json},
      {"invalid_utf8", StatusReplyFault::invalid_utf8},      {"body_at_limit", StatusReplyFault::body_at_limit},
      {"body_over_limit", StatusReplyFault::body_over_limit}};

  FakeReaper reaper;
  long port = FakeReaper::default_port;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--ack-delay-ms" && has_value) {
      reaper.acknowledge_after(std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10)));
    } else if (arg == "--no-ack") {
      reaper.acknowledge_after(std::nullopt);
    } else if (arg == "--frozen") {
      reaper.freeze_controller_time(true);
    } else if (arg == "--answer-delay-ms" && has_value) {
      reaper.set_answer_delay(std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10)));
    } else if (arg == "--fault" && has_value) {
      const std::string_view value = argv[++i];
      const auto colon = value.find(':');
      ReaperAnswerFault fault;
      ReaperRoute route;
      if (!look_up(faults, value.substr(0, colon), fault)) return usage(), 2;
      if (colon == std::string_view::npos) {
        reaper.set_answer_fault(fault);
      } else if (look_up(routes, value.substr(colon + 1), route)) {
        reaper.set_answer_fault(fault, route);
      } else {
        return usage(), 2;
      }
    } else if (arg == "--status-fault" && has_value) {
      StatusReplyFault fault;
      if (!look_up(status_faults, argv[++i], fault)) return usage(), 2;
      reaper.set_status_reply_fault(fault);
    } else {
      return usage(), 2;
    }
  }
  if (port < 0 || port > 65535) return usage(), 2;

  // Only the main thread takes the stop signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto started = veltar::system_clock().now();
  reaper.set_request_observer([started](const veltar::testing::FakeReaperRequest& request) {
    const double seconds = std::chrono::duration<double>(request.at - started).count();
    std::string time = veltar::testing::fixed_point_text(seconds, 3);
    if (time.size() < 9) time.insert(0, 9 - time.size(), ' ');
    std::printf("%s %-9s %s %s\n", time.c_str(), veltar::testing::route_name(request.route), request.method.c_str(),
                request.target.c_str());
    std::fflush(stdout);
  });
  if (auto started_ok = reaper.start(static_cast<std::uint16_t>(port)); !started_ok) {
    std::fprintf(stderr, "fake_reaper: %s\n", started_ok.error().c_str());
    return 1;
  }
  std::printf("fake REAPER listening on %s\n", reaper.base_address().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  reaper.stop();
  return 0;
}
