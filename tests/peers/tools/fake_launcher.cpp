// Runs the fake launcher service until it is ended by a signal, on port 17769
// of every address of its network namespace (a test host of its own), or on
// a loopback port of the system's choosing with --loopback. Prints "ready"
// once it listens; with --log it writes one line per request it received.
#include <signal.h>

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
    } else if (arg == "--loopback") {
      loopback = true;
    } else {
      std::fputs("fake_launcher --key K [--host-id ID] [--name N] [--log FILE] [--loopback]\n", stderr);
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
  int signal_number = 0;
  sigwait(&ending, &signal_number);
  launcher.stop();
  if (!log.empty()) {
    std::ofstream out(log);
    for (const auto& request : launcher.requests()) {
      out << request.method << ' ' << request.target << ' ' << request.answered << '\n';
    }
  }
  return 0;
}
