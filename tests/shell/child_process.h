// A program started by a test, with its own environment and its output in
// files, that the test waits for or stops. Not tests/support's ChildProcess,
// which reads a peer's output line by line: one name for two classes broke
// the link once the test helpers were compiled a few files to a unit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltar::testing {

class ProgramProcess {
 public:
  // Starts the program with the test's environment changed by overrides (an
  // empty value removes the variable); stdout and stderr go to files.
  ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& overrides, const std::filesystem::path& output_folder);
  // A child still running is killed and reaped.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The exit code once the child has ended within the time (a death by a
  // signal gives 128 + the signal), or nothing while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool running();
  void kill_now();

  std::string standard_output() const;
  std::string standard_error() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path stdout_file_;
  std::filesystem::path stderr_file_;
};

// Polls the condition every 50 ms until it holds or the time is up.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace veltar::testing
