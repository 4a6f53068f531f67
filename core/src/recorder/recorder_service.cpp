#include "core/src/recorder/recorder_service.h"

#include "core/src/recorder/usb_worker_close.h"
#include "core/src/usb/usb_handle.h"

namespace veltar {

bool is_recorder_busy(const RecorderService& service) {
  std::lock_guard lock(service.state->mutex);
  const RecorderState& state = service.state->state;
  if (state.busy) return true;
  if (state.remote->is_object()) {
    const auto remote_state = state.remote->find("state");
    if (remote_state != state.remote->end() && remote_state->is_string() && *remote_state == "recording") return true;
  }
  return state.usb != nullptr && usb_in_use(*state.usb);
}

bool is_recorder_running(const RecorderService& service) { return !service.closing->load(); }

void shutdown_core(const RecorderService& service) {
  service.closing->exchange(true);
  // The engine sleeps until its next timer; it should see the closing now.
  service.engine_commands.nudge();
  std::shared_ptr<UsbHandle> usb;
  {
    std::lock_guard lock(service.state->mutex);
    service.state->state.enabled = false;
    usb = service.state->state.usb;
  }
  // The worker stops what it owns and restores the mixer; a hanging one is not waited for.
  if (usb) {
    // Set before the nudge, so that the worker, sleeping until its next poll, sees it at once.
    usb->stop->exchange(true);
    usb->sender.nudge();
    close_usb_worker(*usb->stop, *usb->follow, *usb->done, *service.runtime.clock);
  }
}

}  // namespace veltar
