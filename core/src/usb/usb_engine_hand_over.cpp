/*
 * Gives the engine three callbacks that leave the USB part alone when the handle is null.
 */
#include "core/src/usb/usb_engine_hand_over.h"

#include "core/src/usb/usb_following.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_intake.h"

namespace veltar {

EngineUsbSteps usb_engine_hand_over() {
  EngineUsbSteps steps;
  steps.record_mode = [](const std::shared_ptr<UsbHandle>& usb) -> std::optional<Mode> {
    if (!usb) return std::nullopt;
    return usb_record_mode(*usb);
  };
  steps.follow = [](const std::shared_ptr<UsbHandle>& usb, bool following) {
    if (!usb) return;
    // Stored before sending: when the message cannot be queued, the notify clears the flag, and a
    // later store would switch it back on.
    store_usb_following(*usb, following);
    notify_usb_worker(*usb, usb_message::Follow{following});
  };
  steps.title = [](const std::shared_ptr<UsbHandle>& usb, const Song& song, Clock::TimePoint arrival) {
    if (!usb) return;
    notify_usb_worker(*usb, usb_message::Title{song, arrival});
  };
  return steps;
}

}  // namespace veltar
