/*
 * Combines two switches under the state mutex: the flag keeps what was asked even while blocked,
 * and the state's own switch comes on only when nothing blocks it.
 */
#include "core/src/usb/usb_following.h"

#include <mutex>

namespace veltar {

std::string following_blocked_reason(const usb::View& view) {
  if (!view.connected) return follow_needs_console_text;
  if (view.recovery) return follow_needs_restore_text;
  return "";
}

void store_usb_following(const UsbHandle& usb, bool on) {
  std::lock_guard lock(usb.state->mutex);
  usb.follow->store(on);
  usb.state->following = on && following_blocked_reason(usb.state->view).empty();
}

bool usb_following(const UsbHandle& usb) {
  std::lock_guard lock(usb.state->mutex);
  return usb.state->following && usb.follow->load();
}

}  // namespace veltar
