/*
 * Small helpers on the worker's record for the switch, the link and the settings.
 */
#include "core/src/usb/usb_worker.h"

namespace veltar {

void stop_following(UsbWorker& worker) {
  worker.titles.following = false;
  worker.follow->store(false);
  show_following(worker);
}

// Locks the state's mutex itself, so it must not be called inside change_view, which already holds
// it.
void show_following(UsbWorker& worker) {
  std::lock_guard lock(worker.state->mutex);
  worker.state->following = worker.titles.following;
}

Result<MixerLink*> writable_link(UsbWorker& worker) {
  if (!worker.link) return fail(connect_first_text);
  // Points into the worker's own optional, so the pointer is good only while that link stays.
  return &*worker.link;
}

Status save_worker_settings(const UsbWorker& worker) {
  return save_usb_settings(worker.folder / usb_settings_file_name, worker.settings);
}

}  // namespace veltar
