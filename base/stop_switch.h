// A switch that is set once to end threads, with a descriptor that turns
// readable when it is set: a thread that waits in poll() for its socket waits
// for this descriptor too and sees the stop at once, with no tick to look at
// the flag. Its calls mirror std::atomic<bool>, which it replaces.
#pragma once

#include <atomic>
#include <chrono>

#include "base/wake_signal.h"

namespace veltar {

class StopSwitch {
 public:
  bool load() const { return stopped_.load(); }
  // Setting pokes the descriptor and leaves it readable for every waiter;
  // clearing forgets the poke, for a switch that is used again.
  void store(bool stopped);
  bool exchange(bool stopped);
  // Readable while set; negative when the system gave none.
  int descriptor() const { return wake_.descriptor(); }
  // How long a waiter may wait for the switch: without a descriptor it must
  // look at the flag again after the given time.
  std::chrono::nanoseconds longest_wait(std::chrono::nanoseconds without_descriptor) const {
    return descriptor() >= 0 ? std::chrono::nanoseconds(std::chrono::hours(24)) : without_descriptor;
  }

 private:
  std::atomic<bool> stopped_{false};
  WakeSignal wake_;
};

}  // namespace veltar
