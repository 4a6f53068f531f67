#include "base/clock.h"

#include <algorithm>

#include <thread>

namespace veltar {
namespace {

class SteadyClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

// A fixed wall-clock origin keeps manual-clock tests reproducible: 2026-01-01 00:00:00 UTC.
constexpr std::chrono::seconds manual_wall_origin{1767225600};

}  // namespace

Clock& system_clock() {
  // Never destroyed: detached threads (a companion connection finishing its
  // reply) may still ask it for the time while the process exits.
  static SteadyClock* const clock = new SteadyClock;
  return *clock;
}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return TimePoint(elapsed_);
}

Clock::WallTime ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(manual_wall_origin + elapsed_));
}

void ManualClock::sleep_for(Duration duration) {
  advance(duration);
  std::this_thread::yield();
}

Clock::Duration ManualClock::real_wait_for(Duration remaining) const {
  // As short as the waits were when loops ticked, so tests that move the clock keep their pace.
  constexpr Duration slice = std::chrono::milliseconds(40);
  return std::min(std::max(remaining, Duration::zero()), slice);
}

void ManualClock::advance(Duration duration) {
  std::lock_guard lock(mutex_);
  if (duration > Duration::zero()) elapsed_ += duration;
}

}  // namespace veltar
