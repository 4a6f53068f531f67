#include "core/src/recorder/suite_profile_thread.h"

#include "base/wake_signal.h"

namespace veltar {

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
    // Sleeps until the next read; the closing wakes it at once.
    while (!closing->load() && clock.now() < due) {
      if (wait_until_readable({closing->descriptor()}, clock.real_wait_for(due - clock.now()))) return;
      // A real clock has reached the read by now; a manual one is moved on here.
      clock.sleep_for(due - clock.now());
    }
  }
}

Status start_suite_profile(const SharedRecorderState& state, const ClosingFlag& closing, SuiteProfileLoader load,
                           Clock& clock, const ThreadStarter& start_thread) {
  return start_thread(suite_profile_thread_name, [state, closing, load = std::move(load), &clock] {
    suite_profile_thread(state, closing, load, clock);
  });
}

}  // namespace veltar
