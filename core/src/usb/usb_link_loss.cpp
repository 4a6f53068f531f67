#include "core/src/usb/usb_link_loss.h"

namespace veltar {

void show_no_link(usb::View& view) {
  view.connected = false;
  view.write_allowed = false;
  view.producer_confirmation_required = false;
  view.producer_context.clear();
}

void drop_mixer_link(UsbWorker& worker, const std::string& text) {
  worker.link.reset();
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

}  // namespace veltar
