/*
 * Runs a program with its standard output on a pipe and hands that output out line by line. Bytes
 * read past a line end stay in a buffer for the next call. The exit status is kept once the child
 * is reaped, and waiting and ending the program both look at it first.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace veltar::testing {

ChildProcess::ChildProcess(std::vector<std::string> arguments) {
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes on
  // standard output does not carry the flag.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  output_ = pipe_ends[0];
  if (spawned != 0) {
    ::close(output_);
    throw std::runtime_error("cannot start " + arguments.front());
  }
}

ChildProcess::~ChildProcess() {
  terminate();
  ::close(output_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  // One deadline covers all rounds, so output that trickles in without a line end cannot stretch
  // the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered text is searched before the clock is looked at: after "a\nb\n" arrives in one read,
    // the second call returns "b" even with a limit of zero.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of counting as run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{output_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

int ChildProcess::wait() {
  // A child can be reaped only once, so later calls answer from the kept status.
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program ended by SIGTERM (15) gives 143.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

void ChildProcess::terminate() {
  // After reaping, the system may give the pid to another process, so no signal is sent.
  if (status_) return;
  ::kill(pid_, SIGTERM);
  wait();
}

void ChildProcess::kill_now() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

int run_program(std::vector<std::string> arguments) {
  ChildProcess child(std::move(arguments));
  return child.wait();
}

}  // namespace veltar::testing
