#include "tests/support/fifo_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace veltar::testing {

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

}  // namespace veltar::testing
