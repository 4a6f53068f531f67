// Keeps the state's band profile fresh: the thread "veltar-suite-profile"
// reads it at once and then every 30 s, outside the state's lock.
#pragma once

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "base/detached_thread.h"
#include "core/src/recorder_state/recorder_state.h"
#include "network/src/profile/suite_profile.h"

namespace veltar {

inline constexpr const char* suite_profile_thread_name = "veltar-suite-profile";
inline constexpr int suite_profile_interval_seconds = 30;

using SuiteProfileLoader = std::function<ProfileOutcome()>;

// Puts one read's outcome into the state, under its lock.
void store_suite_profile(GuardedRecorderState& state, const ProfileOutcome& outcome);

// The thread's body: read, then sleep until the next read is due; the closing
// ends the sleep at once.
void suite_profile_thread(const SharedRecorderState& state, const ClosingFlag& closing, const SuiteProfileLoader& load,
                          Clock& clock);

// Starts the thread detached; gives the system's text when it cannot be made.
Status start_suite_profile(const SharedRecorderState& state, const ClosingFlag& closing, SuiteProfileLoader load,
                           Clock& clock, const ThreadStarter& start_thread);

}  // namespace veltar
