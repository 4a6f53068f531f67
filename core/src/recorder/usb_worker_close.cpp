/*
 * Signals the USB worker and polls for its end; done is tested before the deadline, so a finished
 * worker gives true without a sleep.
 */
#include "core/src/recorder/usb_worker_close.h"

namespace veltar {

bool close_usb_worker(std::atomic<bool>& stop, std::atomic<bool>& following, const std::atomic<bool>& done,
                      Clock& clock) {
  stop.exchange(true);
  following.exchange(false);
  const Clock::TimePoint deadline = clock.now() + usb_close_wait;
  while (!done.load()) {
    if (clock.now() >= deadline) return false;
    clock.sleep_for(usb_close_poll);
  }
  return true;
}

}  // namespace veltar
