// The time of the user's last activity: every page command but the "state"
// poll and every wake request of a sibling app move it forward.
#pragma once

#include <mutex>
#include <optional>

#include "base/clock.h"

namespace veltar {

class LastActivity {
 public:
  void stamp(Clock::TimePoint now) {
    std::lock_guard lock(mutex_);
    time_ = now;
  }

  std::optional<Clock::TimePoint> get() const {
    std::lock_guard lock(mutex_);
    return time_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::TimePoint> time_;
};

}  // namespace veltar
