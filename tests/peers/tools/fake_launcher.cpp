// Runs the fake launcher service until it is ended by a signal, on port 17769
// of every address of its network namespace (a test host of its own), or on
// a loopback port of the system's choosing with --loopback. Prints "ready"
// once it listens, then each request it answered as it comes; with --log it
// writes one line per request it received as it ends. With --opens PID an
// answered start sends SIGUSR1 to PID: the fake REAPER there opens.
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <ctime>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "core/src/launcher/launcher_client.h"
#include "tests/peers/fake_launcher.h"

using veltar::testing::FakeLauncher;

int main(int argc, char** argv) {
  std::string key;
  std::string host_id;
  std::string name;
  std::string log;
  bool loopback = false;
  pid_t opens = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--key" && has_value) {
      key = argv[++i];
    } else if (arg == "--host-id" && has_value) {
      host_id = argv[++i];
    } else if (arg == "--name" && has_value) {
      name = argv[++i];
    } else if (arg == "--log" && has_value) {
      log = argv[++i];
    } else if (arg == "--opens" && has_value) {
      opens = static_cast<pid_t>(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--loopback") {
      loopback = true;
    } else {
      std::fputs("fake_launcher --key K [--host-id ID] [--name N] [--log FILE] [--opens PID] [--loopback]\n", stderr);
      return 2;
    }
  }
  // The signals that end it are waited for, not handled.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  FakeLauncher launcher(key, host_id, name);
  const auto started = loopback ? launcher.start() : launcher.start(veltar::launcher_port, true);
  if (!started) {
    std::fprintf(stderr, "fake_launcher: %s\n", started.error().c_str());
    return 1;
  }
  std::printf("ready %u\n", static_cast<unsigned>(launcher.port()));
  std::fflush(stdout);
  // Between two looks at the requests, the end is waited for.
  const timespec look_again{0, 50'000'000};
  std::size_t reported = 0;
  while (sigtimedwait(&ending, nullptr, &look_again) < 0) {
    const auto requests = launcher.requests();
    for (; reported < requests.size(); ++reported) {
      const auto& request = requests[reported];
      std::printf("%s %s %d\n", request.method.c_str(), request.target.c_str(), request.answered);
      std::fflush(stdout);
      const bool opened = request.target == "/v1/reaper/start" && request.answered >= 200 && request.answered < 300;
      if (opened && opens > 0) ::kill(opens, SIGUSR1);
    }
  }
  launcher.stop();
  if (!log.empty()) {
    std::ofstream out(log);
    for (const auto& request : launcher.requests()) {
      out << request.method << ' ' << request.target << ' ' << request.answered << '\n';
    }
  }
  return 0;
}
