#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/detached_thread.h"

namespace veltar::testing {

// A thread starter that starts nothing: it keeps each body so the test runs
// it when it wants, on its own thread, or refuses threads of one name.
class RecordedThreads {
 public:
  struct Thread {
    std::string name;
    ThreadBody body;
  };

  ThreadStarter starter();
  // Threads of this name (empty: unnamed threads) cannot be created.
  void refuse(std::string name, std::string text);

  std::size_t count(const std::string& name) const;
  // Runs the first recorded body of that name on the calling thread.
  void run(const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::vector<Thread> started_;
  std::optional<std::pair<std::string, std::string>> refused_;
};

}  // namespace veltar::testing
