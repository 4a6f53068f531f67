#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltar::testing {

// A program started for a test (a real peer such as liblo's tools, or one of
// our standalone fakes), with its standard output readable line by line.
// It is ended with SIGTERM when the object goes away.
class ChildProcess {
 public:
  // The first argument is the program, found on PATH when it has no slash.
  explicit ChildProcess(std::vector<std::string> arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output without its line end; nothing when no
  // full line came within the limit or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);

  // Waits for the program to end; its exit code, or 128 + signal number.
  int wait();
  void terminate();
  // SIGKILL: the program gets no chance to tidy up, as in a crash.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// Runs a program to its end; its exit code (128 + signal when killed).
int run_program(std::vector<std::string> arguments);

}  // namespace veltar::testing
