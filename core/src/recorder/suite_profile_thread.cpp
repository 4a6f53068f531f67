#include "core/src/recorder/suite_profile_thread.h"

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
  for (;;) {
    if (closing->load()) return;
    store_suite_profile(*state, load());
    for (int second = 0; second < suite_profile_interval_seconds; ++second) {
      if (closing->load()) return;
      clock.sleep_for(std::chrono::seconds(1));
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
