// A wake-up that a thread can wait for in poll() beside its sockets: another
// thread pokes it when it queued work or wants the waiter to look at a flag,
// so that the waiter can sleep until its next deadline instead of ticking.
// Poking and clearing are safe from any thread.
#pragma once

#include <chrono>
#include <initializer_list>

#include "base/clock.h"

namespace veltar {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Makes the descriptor readable until the next clear().
  void poke();
  // Forgets every poke so far; call it before looking for the work it announced.
  void clear();
  // Readable while poked; negative when the system gave none (then waits just time out).
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Waits until one of the descriptors is readable or the limit has passed;
// negative descriptors are skipped. True when one became readable.
bool wait_until_readable(std::initializer_list<int> descriptors, std::chrono::nanoseconds limit);

// The same until the clock reaches until. A manual clock, which a real wait
// does not move, is moved on to until when nothing became readable.
bool wait_readable_until(Clock& clock, Clock::TimePoint until, std::initializer_list<int> descriptors);

}  // namespace veltar
