/*
 * Polls the shared recorder state five times a second and keeps the start notice current until the
 * recorder connects, its host changes or 30 seconds pass. It then clears the starting flag and
 * leaves a final notice. The call blocks its thread throughout.
 */
#include "tests/web/server/launcher_stand_in.h"

#include <chrono>
#include <thread>

namespace veltar::testing {

void watch_start_with_willing_launcher(const std::filesystem::path&, const std::string& host,
                                       const SharedRecorderState& state, const ClosingFlag& closing) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    // Closing ends the watch before the state is touched, so the flag and notice stay as they
    // were.
    if (closing->load()) return;
    {
      std::lock_guard lock(state->mutex);
      RecorderState& recorder = state->state;
      const bool done = recorder.connected || recorder.host != host || std::chrono::steady_clock::now() >= deadline;
      if (done) {
        recorder.starting_reaper = false;
        recorder.start_notice = recorder.connected
                                    ? "Reaper is verbonden. Je kunt de avond klaarzetten."
                                    : "Reaper is geopend, maar de Recorder-verbinding is nog niet klaar. Controleer "
                                      "een eventuele dialoog op de Mac.";
        return;
      }
      recorder.start_notice = "Reaper geopend · wachten op de Recorder-verbinding…";
    }
    // Sleeps after the lock's scope has ended, so that other threads can change the state between
    // rounds.
    std::this_thread::sleep_for(200ms);
  }
}

}  // namespace veltar::testing
