// Timers and time limits read the time through this seam: the program uses the
// steady clock, tests a manual clock that moves only when told to (or when a
// waiting thread "sleeps" on it), so time rules are tested without sleeping.
#pragma once

#include <chrono>
#include <mutex>

namespace veltar {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Wall-clock time for stamps that leave the program (file times, proofs).
  virtual WallTime wall_now() const = 0;
  virtual void sleep_for(Duration duration) = 0;
  // How long a thread may block in a real wait (poll, a condition variable)
  // for a moment `remaining` ahead on this clock. The real clock gives all of
  // it; a manual clock, moved by hand, a short slice, so that the waiter soon
  // reads the time again.
  virtual Duration real_wait_for(Duration remaining) const { return remaining; }
};

// The real clock, shared by the whole program.
Clock& system_clock();

// Starts at an arbitrary fixed point; sleep_for advances it instead of waiting.
class ManualClock : public Clock {
 public:
  TimePoint now() const override;
  WallTime wall_now() const override;
  void sleep_for(Duration duration) override;
  Duration real_wait_for(Duration remaining) const override;
  void advance(Duration duration);

 private:
  mutable std::mutex mutex_;
  Duration elapsed_{std::chrono::hours(1)};
};

}  // namespace veltar
