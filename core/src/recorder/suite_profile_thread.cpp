/*
 * Runs a loop that loads the band profile, stores the outcome in the shared state and sleeps in
 * short steps until the next read or the closing. The thread is detached, so the closing flag is
 * its only way to end.
 */
#include "core/src/recorder/suite_profile_thread.h"

#include <algorithm>

#include "base/wake_signal.h"

namespace veltar {

// A failed read also drops the profile of an earlier good one, so an old profile never stands
// beside an error. A read that succeeds without a profile gives null and no error.
void store_suite_profile(GuardedRecorderState& state, const ProfileOutcome& outcome) {
  std::lock_guard lock(state.mutex);
  RecorderState& s = state.state;
  if (!outcome) {
    s.suite_profile = nullptr;
    s.suite_profile_error = outcome.error();
    return;
  }
  s.suite_profile = outcome->has_value() ? profile_to_json(**outcome) : Json(nullptr);
  s.suite_profile_error.clear();
}

void suite_profile_thread(const SharedRecorderState& state, const ClosingFlag& closing, const SuiteProfileLoader& load,
                          Clock& clock) {
  while (!closing->load()) {
    store_suite_profile(*state, load());
    const auto due = clock.now() + std::chrono::seconds(suite_profile_interval_seconds);
    // Sleeps until the next read; the closing wakes it at once, or within a
    // second should the switch have no descriptor.
    while (!closing->load() && clock.now() < due) {
      const auto step = std::min(due, clock.now() + closing->longest_wait(std::chrono::seconds(1)));
      if (wait_readable_until(clock, step, {closing->descriptor()})) return;
    }
  }
}

Status start_suite_profile(const SharedRecorderState& state, const ClosingFlag& closing, SuiteProfileLoader load,
                           Clock& clock, const ThreadStarter& start_thread) {
  // State and flag are shared pointers held by the thread, but the clock is captured by reference
  // and must outlive it.
  return start_thread(suite_profile_thread_name, [state, closing, load = std::move(load), &clock] {
    suite_profile_thread(state, closing, load, clock);
  });
}

}  // namespace veltar
