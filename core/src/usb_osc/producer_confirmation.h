// An X32 Producer is the band's test mixer at home, but could be mistaken for
// a stage desk: it is written to only after the user confirms it, per link.
#pragma once

#include <string_view>

#include "base/result.h"
#include "core/src/usb_osc/mixer_link.h"

namespace veltar {

// True for an X32 Producer that has not been confirmed on this link.
bool needs_producer_confirmation(const MixerLink& link);

// The context must be this link's own; the routing is checked once more
// before the confirmation is taken.
Status confirm_producer(MixerLink& link, std::string_view context);

}  // namespace veltar
