/*
 * Keeps thread bodies in a list instead of starting threads, so a test can count them and run them
 * itself. A mutex guards the list and the refusal.
 */
#include "tests/support/recorded_threads.h"

#include <stdexcept>

namespace veltar::testing {

// The starter points at this object, which must outlive it.
ThreadStarter RecordedThreads::starter() {
  return [this](const std::string& name, ThreadBody body) -> Status {
    std::lock_guard lock(mutex_);
    if (refused_ && refused_->first == name) return fail(refused_->second);
    started_.push_back({name, std::move(body)});
    return success();
  };
}

void RecordedThreads::refuse(std::string name, std::string text) {
  std::lock_guard lock(mutex_);
  // A new refusal replaces the earlier one.
  refused_.emplace(std::move(name), std::move(text));
}

std::size_t RecordedThreads::count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::size_t found = 0;
  for (const auto& thread : started_) found += thread.name == name ? 1 : 0;
  return found;
}

void RecordedThreads::run(const std::string& name) {
  ThreadBody body;
  {
    std::lock_guard lock(mutex_);
    for (auto& thread : started_) {
      if (thread.name == name) {
        // Copied, so the body stays recorded and can run again. It runs after the lock is
        // released, since it may start threads through the same starter.
        body = thread.body;
        break;
      }
    }
  }
  if (body) return body();
  throw std::logic_error("no thread named " + name);
}

}  // namespace veltar::testing
