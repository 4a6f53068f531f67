/*
 * Sends one start request, then looks at the shared recorder state at intervals until a
 * connection, a changed host, the deadline or closing ends the wait. The lock is taken afresh for
 * each look and released before the sleep, so other threads can update the state in between.
 */
#include "core/src/launcher/reaper_start_thread.h"

#include <chrono>

namespace veltar {

namespace {

using namespace std::chrono_literals;

constexpr auto connection_wait = 30s;
constexpr auto check_interval = 200ms;

}  // namespace

void watch_reaper_start(const std::filesystem::path& data_folder, const std::string& host,
                        const SharedRecorderState& state, const ClosingFlag& closing, const LauncherLink& link) {
  if (auto started = request_reaper_start(data_folder, host, link); !started) {
    std::lock_guard lock(state->mutex);
    state->state.starting_reaper = false;
    state->state.start_notice = started.error();
    return;
  }
  Clock& clock = *link.clock;
  // Counted from after the request has returned, so a slow request does not shorten the 30 s.
  const auto deadline = clock.now() + connection_wait;
  for (;;) {
    // Closing leaves the state as it is: nobody looks at it any more.
    if (closing->load()) return;
    {
      std::lock_guard lock(state->mutex);
      RecorderState& recorder = state->state;
      // A connection seen at or after the deadline still gets the connected notice, because the
      // notice depends on connected alone.
      if (recorder.connected || clock.now() >= deadline || recorder.host != host) {
        recorder.starting_reaper = false;
        recorder.start_notice = recorder.connected ? reaper_connected_notice : reaper_not_connected_notice;
        return;
      }
      recorder.start_notice = reaper_waiting_notice;
    }
    clock.sleep_for(check_interval);
  }
}

void reaper_start_watch(const std::filesystem::path& data_folder, const std::string& host,
                        const SharedRecorderState& state, const ClosingFlag& closing) {
  watch_reaper_start(data_folder, host, state, closing, LauncherLink{});
}

}  // namespace veltar
