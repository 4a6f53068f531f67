#include "tests/support/fifo_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

namespace veltar::testing {
namespace {

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the thread sleeps in an open (or openat) call: a FIFO opened
// blocking with nobody at its other end holds its opener just there.
bool asleep_in_open(pid_t thread) {
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(thread);
  if (first_line(task / "wchan") == "wait_for_partner") return true;
  // Without the kernel's symbol: the state letter after the name in
  // parentheses, and the number of the system call it is in.
  const std::string stat = first_line(task / "stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return false;
  const std::string call = first_line(task / "syscall");
  long number = -1;
  (void)std::from_chars(call.data(), call.data() + call.size(), number);
#ifdef SYS_open
  if (number == SYS_open) return true;
#endif
  return number == SYS_openat;
}

// Lets a blocked opener through, as beside_fifo does, until the work is done.
void let_through(const std::filesystem::path& fifo, std::future<void>& done) {
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  if (reader >= 0) ::close(reader);
}

}  // namespace

void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
}

void beside_fifo(const std::filesystem::path& fifo, const std::function<void()>& work) {
  // Held throughout, so that a writer let through never meets a FIFO without
  // a reader (which would raise SIGPIPE).
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  auto done = std::async(std::launch::async, work);
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    // A blocked reader wakes as this writer arrives, and finds the end of the
    // stream as it leaves.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  if (reader >= 0) ::close(reader);
  done.get();
}

void alone_at_fifo(const std::filesystem::path& fifo, const std::function<void()>& work) {
  std::atomic<pid_t> worker{0};
  auto done = std::async(std::launch::async, [&] {
    worker = static_cast<pid_t>(::syscall(SYS_gettid));
    work();
  });
  const auto last = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    const pid_t thread = worker.load();
    if (thread != 0 && asleep_in_open(thread)) {
      ADD_FAILURE() << "the work waits in its open of " << fifo << " for a partner";
      break;
    }
    if (std::chrono::steady_clock::now() > last) {
      ADD_FAILURE() << "the work has not come back from " << fifo << " within a minute";
      break;
    }
  }
  let_through(fifo, done);
  done.get();
}

}  // namespace veltar::testing
