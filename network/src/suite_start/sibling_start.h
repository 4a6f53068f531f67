// Making sure a sibling app runs and answers on the companion link: wake it,
// else start its installed program in the background and wait for it. Calls
// for one app take turns, and for 3 s after a failed start a call that cannot
// wake the app is refused without starting it again.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/process_start.h"
#include "base/result.h"
#include "network/src/companion/app_id.h"

namespace veltar {

inline constexpr std::chrono::seconds sibling_start_back_off{3};
inline constexpr std::chrono::seconds sibling_start_wait{10};
inline constexpr std::chrono::milliseconds sibling_start_poll{100};

// One entry per app: the time of its last failed start, if any.
class AppStartGuards {
 public:
  struct Entry {
    std::mutex mutex;
    std::optional<Clock::TimePoint> failed_at;
    bool broken = false;  // an earlier holder did not finish
  };
  Entry& entry(AppId app) { return entries_[static_cast<std::size_t>(app)]; }

 private:
  std::array<Entry, 3> entries_;
};

using StartProcess = std::function<Status(const ProcessStart& start)>;

// The installed program on this system: "Programs/VELTAR/<name>/VELTAR <name>" in
// the local application data folder; nothing when there is none.
std::optional<std::filesystem::path> installed_program_path(AppId app);

Status ensure_app_running(AppId app, AppStartGuards& guards, Clock& clock = system_clock(),
                          const StartProcess& start_process = &start_detached_process);

// With the process-wide guards, the real clock and the real process start.
Status ensure_app_running(AppId app);

}  // namespace veltar
