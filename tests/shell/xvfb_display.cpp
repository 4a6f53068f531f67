/*
 * Starts an Xvfb server as a child process and learns its display number through a pipe. The
 * constructor returns only once that number has been read, so the name is ready for clients from
 * then on. The destructor ends the server and reaps it.
 */
#include "tests/shell/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace veltar::testing {
namespace {

constexpr int display_fd_in_child = 3;
constexpr int start_limit_ms = 20000;

}  // namespace

XvfbDisplay::XvfbDisplay() {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("no pipe for Xvfb");
  std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(display_fd_in_child), "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp", "-noreset",
                                     // A key held down by a starved typist would repeat: no repeats at all.
                                     "-r"};
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which must stay unchanged until the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end is closed before the dup2: it may itself be descriptor 3, and closing it
  // afterwards would take away the display channel.
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  posix_spawn_file_actions_adddup2(&actions, channel[1], display_fd_in_child);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(channel[1]);
  if (spawned != 0) {
    ::close(channel[0]);
    throw std::runtime_error("cannot start Xvfb");
  }

  // Xvfb writes its display number and a line end once it accepts clients.
  std::string number;
  pollfd ready{channel[0], POLLIN, 0};
  while (number.empty() || number.back() != '\n') {
    // The limit holds for each wait for a byte, not for the line as a whole.
    if (::poll(&ready, 1, start_limit_ms) <= 0) break;
    char c;
    // When Xvfb exits early, poll reports the hang-up and read returns 0, which ends the loop
    // without the full limit.
    if (::read(channel[0], &c, 1) != 1) break;
    number.push_back(c);
  }
  ::close(channel[0]);
  // The shortest good answer is a digit and a line end. The destructor does not run after a throw
  // here, so the child is killed and reaped first.
  if (number.size() < 2 || !std::isdigit(static_cast<unsigned char>(number.front()))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  // "3\n" becomes ":3".
  number.pop_back();
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace veltar::testing
