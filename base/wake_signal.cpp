/*
 * Wraps an eventfd counter as a wake-up and waits for it together with other descriptors. poke
 * adds to the counter, which keeps it readable, and clear reads it back to zero, so many pokes
 * merge into one wake-up. Both wait functions report only whether something can be read, not which
 * descriptor it was.
 */
#include "base/wake_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace veltar {

// Non-blocking, so that clear returns at once when nothing was poked.
WakeSignal::WakeSignal() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void WakeSignal::poke() {
  if (descriptor_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter is still readable, so a failed write loses nothing.
  (void)!::write(descriptor_, &one, sizeof one);
}

void WakeSignal::clear() {
  if (descriptor_ < 0) return;
  std::uint64_t count = 0;
  (void)!::read(descriptor_, &count, sizeof count);
}

bool wait_until_readable(std::initializer_list<int> descriptors, std::chrono::nanoseconds limit) {
  std::array<pollfd, 4> watched{};
  nfds_t used = 0;
  for (const int descriptor : descriptors) {
    // Watches the first four usable descriptors; with none, ppoll only sleeps for the limit.
    if (descriptor < 0 || used == watched.size()) continue;
    watched[used++] = pollfd{descriptor, POLLIN, 0};
  }
  if (limit < std::chrono::nanoseconds::zero()) limit = std::chrono::nanoseconds::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((limit - seconds).count())};
  // Zero is the time limit and a negative result an error such as an interrupting signal; both
  // count as nothing readable.
  if (::ppoll(watched.data(), used, &timeout, nullptr) <= 0) return false;
  for (nfds_t i = 0; i < used; ++i) {
    if ((watched[i].revents & POLLIN) != 0) return true;
  }
  return false;
}

bool wait_readable_until(Clock& clock, Clock::TimePoint until, std::initializer_list<int> descriptors) {
  if (wait_until_readable(descriptors, clock.real_wait_for(until - clock.now()))) return true;
  // A real clock has reached the end by now (or nearly, after an interrupted wait).
  clock.sleep_for(until - clock.now());
  return false;
}

}  // namespace veltar
