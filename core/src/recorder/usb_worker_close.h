// Closing the USB worker at shutdown: it must get the chance to stop what it
// owns and restore the mixer from its journal, but a worker that hangs must
// not keep the window from closing.
#pragma once

#include <atomic>
#include <chrono>

#include "base/clock.h"

namespace veltar {

inline constexpr std::chrono::milliseconds usb_close_wait{2500};
inline constexpr std::chrono::milliseconds usb_close_poll{10};

// Sets the stop flag, clears the follow flag, then waits until the done flag
// is set or 2.5 s have passed, testing it first at once and then every 10 ms.
// True when the worker reported its end in time.
bool close_usb_worker(std::atomic<bool>& stop, std::atomic<bool>& following, const std::atomic<bool>& done,
                      Clock& clock);

}  // namespace veltar
