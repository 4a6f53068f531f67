/*
 * Tells whether the recorder is busy or running and switches it off, through the state and closing
 * flag its threads share.
 */
#include "core/src/lib/recorder_service.h"

namespace veltar {

bool is_recorder_busy(const RecorderService& service) {
  std::lock_guard lock(service.state->mutex);
  const RecorderState& state = service.state->state;
  if (state.busy) return true;
  if (state.remote.is_object()) {
    const auto remote_state = state.remote.find("state");
    if (remote_state != state.remote.end() && remote_state->is_string() && *remote_state == "recording") return true;
  }
  return false;
}

bool is_recorder_running(const RecorderService& service) { return !service.closing->load(); }

void shutdown_core(const RecorderService& service) {
  // Set before waiting for the mutex, so loops that poll the flag can stop even while the state is
  // locked.
  service.closing->exchange(true);
  std::lock_guard lock(service.state->mutex);
  service.state->state.enabled = false;
}

}  // namespace veltar
