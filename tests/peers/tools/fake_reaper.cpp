// Runs the fake REAPER web interface on loopback until interrupted, printing
// every request it receives (a command with its value). For trying the
// recorder by hand, and on a test host of its own with --any-address: there
// --plays-script moves the script's state the way the Recorder-script does on
// each acknowledged command, and --waits-for-start refuses connections until
// SIGUSR1 (the launcher opening REAPER) arrives.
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

// Only prints and returns, so callers write "return usage(), 2": the comma drops the void result
// and main returns 2.
void usage() {
  std::fputs(
      "fake_reaper [--port N] [--any-address] [--plays-script] [--waits-for-start]\n"
      "            [--ack-delay-ms N | --no-ack] [--frozen] [--answer-delay-ms N]\n"
      "            [--fault not_found|server_error|redirect|slow_head|slow_body|close_silently[:status|command|"
      "heartbeat]]\n"
      "            [--status-fault wrong_version|missing_tabs|empty_value|invalid_json|invalid_utf8|body_at_limit|"
      "body_over_limit]\n",
      stderr);
}

// On an unknown name value is left untouched. Callers pass uninitialised variables and may read
// them only after a true result.
template <class Value>
bool look_up(const std::map<std::string_view, Value>& names, std::string_view name, Value& value) {
  const auto found = names.find(name);
  if (found == names.end()) return false;
  value = found->second;
  return true;
}

// The script's state after a command it carried out.
void play_script(FakeReaper& reaper, const veltar::Json& command) {
  // The request may hold any JSON value, so types are checked before the action is read. An array,
  // an object without an action or an action that is a number changes nothing.
  if (!command.is_object() || !command.contains("action") || !command["action"].is_string()) return;
  const std::string action = command["action"].get<std::string>();
  if (action == "prepare_night" || action == "song_stop") {
    // Preparing a night and stopping a song end in the same place: ready, with no song.
    reaper.set_status_field("state", "ready");
    reaper.set_status_field("song", "");
  } else if (action == "song_start" && command.contains("title")) {
    reaper.set_status_field("state", "recording");
    // The title is passed on as the JSON value it came as. For example,
    // {"action":"song_start","title":"Intro"} gives state "recording" and song "Intro"; without a
    // title neither field changes.
    reaper.set_status_field("song", command["title"]);
  } else if (action == "close_night") {
    reaper.set_status_field("state", "closed");
    reaper.set_status_field("song", "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The keys are views of string literals, which live as long as the program. A name added to one
  // of these three tables must be added to the usage text as well.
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

  // Created before the options are read, because many of them set it up directly. The port and the
  // flags wait in locals until it is started.
  FakeReaper reaper;
  long port = FakeReaper::default_port;
  bool any_address = false;
  bool plays_script = false;
  bool waits_for_start = false;
  bool acknowledges = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    // An option that needs a value but stands last fails its has_value test, falls through to the
    // final else and gets the usage text.
    if (arg == "--port" && has_value) {
      port = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--ack-delay-ms" && has_value) {
      reaper.acknowledge_after(std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10)));
    } else if (arg == "--no-ack") {
      reaper.acknowledge_after(std::nullopt);
      // Remembered separately because the script's play depends on it further down, after all
      // options are known.
      acknowledges = false;
    } else if (arg == "--any-address") {
      any_address = true;
    } else if (arg == "--plays-script") {
      plays_script = true;
    } else if (arg == "--waits-for-start") {
      waits_for_start = true;
    } else if (arg == "--frozen") {
      reaper.freeze_controller_time(true);
    } else if (arg == "--answer-delay-ms" && has_value) {
      reaper.set_answer_delay(std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10)));
    } else if (arg == "--fault" && has_value) {
      const std::string_view value = argv[++i];
      // In "slow_head:status" the colon is at 9, so the fault is slow_head and the route is
      // status. Without a colon, substr takes the whole text and the fault is set without a route.
      // "slow_head:" leaves an empty route name, which is not in the table and ends in usage.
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
  // Checked while still a long: the later cast to 16 bits would turn 65536 into 0.
  if (port < 0 || port > 65535) return usage(), 2;

  // Only the main thread takes the stop signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGUSR1);
  // Has to come before reaper.start, since threads take over the signal mask of the thread that
  // creates them. A thread without this mask could receive SIGUSR1, whose default action ends the
  // process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto started = veltar::system_clock().now();
  // A script that never acknowledges carries nothing out either.
  plays_script = plays_script && acknowledges;
  // Installed before the start, so the first request is already printed and played. The reaper is
  // captured by reference because the script's state is changed on it.
  reaper.set_request_observer([started, plays_script, &reaper](const veltar::testing::FakeReaperRequest& request) {
    const double seconds = std::chrono::duration<double>(request.at - started).count();
    std::string time = veltar::testing::fixed_point_text(seconds, 3);
    // Right-aligns the time in nine columns: "1.234" gets four spaces in front, while "12345.678"
    // already fills them.
    if (time.size() < 9) time.insert(0, 9 - time.size(), ' ');
    if (request.route == ReaperRoute::command) {
      std::printf("%s %-9s %s %s\n", time.c_str(), "command", request.method.c_str(), request.value.c_str());
      if (plays_script) {
        // A command that does not parse has been printed by now and leaves the script's state as
        // it was.
        auto command = veltar::parse_strict_json(request.value);
        if (command) play_script(reaper, *command);
      }
    } else {
      std::printf("%s %-9s %s %s\n", time.c_str(), veltar::testing::route_name(request.route), request.method.c_str(),
                  request.target.c_str());
    }
    std::fflush(stdout);
  });
  // The failure text goes to stderr and the exit code is 1, while wrong options give 2, so a
  // calling script can tell them apart.
  if (auto started_ok = reaper.start(static_cast<std::uint16_t>(port), any_address); !started_ok) {
    std::fprintf(stderr, "fake_reaper: %s\n", started_ok.error().c_str());
    return 1;
  }
  if (waits_for_start) {
    // The server is started first and only then closed to connections, so a failing start is
    // reported at once and not when SIGUSR1 comes. The line below is printed after the closing, so
    // whoever waits for it meets refused connections.
    if (auto closed = reaper.set_listening(false); !closed) {
      std::fprintf(stderr, "fake_reaper: %s\n", closed.error().c_str());
      return 1;
    }
  }
  std::printf("fake REAPER listening on %s%s\n", reaper.base_address().c_str(), waits_for_start ? " once started" : "");
  std::fflush(stdout);
  int signal = 0;
  for (;;) {
    sigwait(&stop_signals, &signal);
    // SIGUSR1 opens the listener and waits on, so it may come more than once. SIGINT and SIGTERM
    // both end the loop and lead to exit code 0.
    if (signal != SIGUSR1) break;
    if (auto opened = reaper.set_listening(true); !opened)
      std::fprintf(stderr, "fake_reaper: %s\n", opened.error().c_str());
    std::printf("REAPER started\n");
    std::fflush(stdout);
  }
  reaper.stop();
  return 0;
}
