/*
 * Starts a program with a changed environment and its output in files, then follows it by polling.
 * The constructor spawns the child, and wait_for_exit is the one place that reaps it and stores
 * its exit code. The running check, the kill and the destructor all go through that stored code,
 * so a reaped child is not waited for or signalled again. The polling helper at the end serves
 * conditions other than a child's exit.
 */
#include "tests/shell/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace veltar::testing {
namespace {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry without "=" makes find return npos, and the whole text then counts as the name.
    const std::string name = text.substr(0, text.find('='));
    if (!overrides.contains(name)) result.push_back(text);
  }
  for (const auto& [name, value] : overrides) {
    // The inherited entry was already left out above, so skipping an empty value removes the
    // variable: {"DISPLAY", ""} starts the child without DISPLAY.
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// closing null is how posix_spawn finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::filesystem::path unique_output(const std::filesystem::path& folder, const std::string& kind) {
  // Shared by both kinds and all objects of this process: the first child gets child-1.out and
  // child-2.err, the second child-3.out and child-4.err.
  static std::atomic<int> counter{0};
  return folder / ("child-" + std::to_string(++counter) + "." + kind);
}

}  // namespace

ProgramProcess::ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& overrides,
                               const std::filesystem::path& output_folder)
    : stdout_file_(unique_output(output_folder, "out")), stderr_file_(unique_output(output_folder, "err")) {
  std::vector<std::string> argument_texts{program.string()};
  argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment_texts = environment_with(overrides);
  auto argv = pointers(argument_texts);
  auto envp = pointers(environment_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input gets end of file at once and cannot hang on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Returns the error number itself. The path is used as given, without a search through PATH.
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
}

ProgramProcess::~ProgramProcess() {
  if (running()) kill_now();
}

std::optional<int> ProgramProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A child can be reaped only once, so the stored code answers every later call.
  while (!exit_code_) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      // A child ended by SIGKILL, signal 9, gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Tested after waitpid, so a limit of 0 still looks once; running relies on that.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

bool ProgramProcess::running() { return !wait_for_exit(std::chrono::milliseconds(0)).has_value(); }

void ProgramProcess::kill_now() {
  // Once a child is reaped, the system may give its pid to another process, which must not get the
  // signal.
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  (void)wait_for_exit(std::chrono::seconds(10));
}

// Reads the file anew on each call, so a child still running shows what it has written so far.
std::string ProgramProcess::standard_output() const { return read_text_file(stdout_file_); }
std::string ProgramProcess::standard_error() const { return read_text_file(stderr_file_); }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Tested before the clock, so the condition is tried at least once, even with a limit of 0.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace veltar::testing
