#include "core/src/usb/usb_link_loss.h"

#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {

void show_no_link(usb::View& view) {
  view.connected = false;
  view.write_allowed = false;
  view.producer_confirmation_required = false;
  view.producer_context.clear();
}

void drop_mixer_link(UsbWorker& worker, const std::string& text) {
  worker.link.reset();
  // A loss while not owning keeps what an earlier loss noted.
  if (worker.owned) {
    worker.lost_recording = !worker.listening;
    worker.following_before_loss = worker.lost_recording && worker.titles.following;
  }
  stop_following(worker);
  worker.owned = false;
  worker.listening = false;
  change_view(worker, [&](usb::View& view) {
    show_no_link(view);
    view.owned = false;
    view.listening = false;
    view.recovery = worker.journal.has_value();
    view.reconnecting = true;
    view.status_error = text;
  });
}

void take_back_lost_recording(UsbWorker& worker) {
  if (!worker.lost_recording || worker.owned || !worker.link || !worker.journal) return;
  const Journal& journal = *worker.journal;
  if (journal.kind != "record" || journal.file.empty() || journal.identity != worker.link->identity) return;
  auto state = query_mixer_int(*worker.link, tape_state_address);
  if (!state || (*state != 3 && *state != tape_recording)) return;
  auto file = query_mixer_text(*worker.link, tape_file_address);
  if (!file || *file != journal.file) return;

  worker.owned = true;
  worker.listening = false;
  worker.lost_recording = false;
  if (worker.following_before_loss) {
    worker.titles.following = true;
    worker.follow->store(true);
  }
  worker.following_before_loss = false;
  change_view(worker, [&](usb::View& view) {
    view.owned = true;
    view.listening = false;
    view.recovery = false;
    view.title = worker.take_title;
  });
}

}  // namespace veltar
