// Song-following of the USB part as the rest of the program sees it. The
// worker decides, where it judges songs, whether the next one goes to the
// stick; the view's `following` is that decision, never a switch that a
// command set ahead of it.
#pragma once

#include <string>

#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_view.h"

namespace veltar {

inline constexpr const char* follow_needs_console_text = "Wacht tot de X32 verbonden is";
inline constexpr const char* follow_needs_restore_text = "Kies eerst Herstel USB-instellingen";

// What stands between switching following on and the next song on the stick,
// read from what the worker last showed: the console away (following comes
// on with the link) or a session waiting for its restore (switching on is
// refused). "" when nothing does.
std::string following_blocked_reason(const usb::View& view);

// The band's switch handed to the USB part, before the message that carries
// it: the follow flag, and the worker's switch as the worker will take it, so
// that no view in between shows anything else.
void store_usb_following(const UsbHandle& usb, bool on);

// The USB part takes the next song: the worker's own switch and the flag together.
bool usb_following(const UsbHandle& usb);

}  // namespace veltar
