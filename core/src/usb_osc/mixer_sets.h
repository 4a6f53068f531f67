// Writing one mixer setting. Every write is preceded by the routing guard and
// is sent exactly once: an unconfirmed set is reported, never repeated.
#pragma once

#include <chrono>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/src/usb_osc/codec/osc_value.h"
#include "core/src/usb_osc/mixer_link.h"

namespace veltar {

inline constexpr std::chrono::milliseconds confirm_window{1200};
inline constexpr std::chrono::milliseconds confirm_read_pause{40};

// Success means only that the message was handed to the network. When it
// fails on the routing or Producer guard, nothing has been sent.
Status send_mixer_set(const MixerLink& link, std::string_view address, const OscValue& value);

// Sends once, then reads the value back (at once, then after 40 ms pauses on
// the link's clock) until it matches or 1.2 s have passed.
Status send_confirmed_set(const MixerLink& link, std::string_view address, const OscValue& expected);

// The same for a caller that asked input_routing_questions (input_routing.h)
// in its own exchange just before: the guard judges those answers.
Status send_confirmed_set(const MixerLink& link, std::string_view address, const OscValue& expected,
                          std::span<const Result<std::vector<OscValue>>> routing_answers);

}  // namespace veltar
