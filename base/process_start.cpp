#include "base/process_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/detached_thread.h"
#include "base/system_error.h"

extern char** environ;

namespace veltar {
namespace {

std::vector<std::string> environment_with(const ProcessStart& start) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : start.environment) {
      replaced =
          replaced || (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=');
    }
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : start.environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Frees the attributes however the start ends.
struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

}  // namespace

Status start_detached_process(const ProcessStart& start) {
  std::vector<std::string> arguments{start.program.string()};
  arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> environment = environment_with(start);
  auto argv = pointers_to(arguments);
  auto envp = pointers_to(environment);

  SpawnAttributes attributes;
  // A clean signal state: our threads may block or ignore signals the program needs.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int signal_number : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM})
    sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigmask(&attributes.value, &none);
  posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // A bare name is looked up on PATH; a path with a slash is taken as it is.
  const int error = ::posix_spawnp(&pid, argv[0], nullptr, &attributes.value, argv.data(), envp.data());
  if (error != 0) return fail(system_error_text(error));
  // Without a reaper it would stay a zombie until this process ends; that is all it costs.
  (void)start_detached_thread("", [pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return success();
}

}  // namespace veltar
