// Ends a background instance that nobody has used for six hours, unless the
// recorder is busy. An instance whose window was ever asked for never ends so.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/src/app_context/app_context.h"
#include "base/clock.h"

namespace veltar {

inline constexpr std::chrono::seconds idle_check_interval{60};
inline constexpr std::chrono::seconds idle_limit{21600};

// Idle when the whole seconds since the last activity reach the limit; never
// idle without a stamp.
bool is_idle(std::optional<Clock::TimePoint> last_activity, Clock::TimePoint now);

// The watchdog thread's body: checks once a minute, the first check a minute
// after the start; ends when the service closes or goes away, or after it has
// ended the application with exit code 0.
void idle_watchdog(AppContext& app, std::weak_ptr<RecorderService> service);

}  // namespace veltar
