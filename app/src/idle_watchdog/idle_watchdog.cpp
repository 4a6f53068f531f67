/*
 * Polls the service and the last activity stamp, and ends an unused background instance.
 */
#include "app/src/idle_watchdog/idle_watchdog.h"

namespace veltar {

bool is_idle(std::optional<Clock::TimePoint> last_activity, Clock::TimePoint now) {
  if (!last_activity) return false;
  // The cast drops fractions: 21599.9 seconds count as 21599, not yet idle.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *last_activity) >= idle_limit;
}

void idle_watchdog(AppContext& app, std::weak_ptr<RecorderService> service) {
  Clock& clock = *app.deps.clock;
  while (true) {
    clock.sleep_for(idle_check_interval);
    // Held for one pass, so the sleep does not keep the service alive.
    const std::shared_ptr<RecorderService> strong = service.lock();
    if (!strong || !is_recorder_running(*strong)) return;
    if (!app.background_mode) continue;
    if (!is_idle(app.last_activity.get(), clock.now()) || is_recorder_busy(*strong)) continue;
    shutdown_core(*strong);
    if (auto handle = app.app_handle.get()) (*handle)->exit(0);
    return;
  }
}

}  // namespace veltar
