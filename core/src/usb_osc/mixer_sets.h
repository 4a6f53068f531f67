// Writing one mixer setting. Every write is preceded by the routing guard and
// is sent exactly once: an unconfirmed set is reported, never repeated.
#pragma once

#include <chrono>
#include <span>
#include <string>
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

// A set sent once whose first read-back the caller asks in its own next
// exchange, together with other reads.
struct SentSet {
  std::string address;
  OscValue expected;
  Clock::TimePoint window_end;  // 1.2 s after the send
};

// Sends once after the routing guard has judged the answers to
// input_routing_questions (input_routing.h), which the caller asked in its
// exchange just before.
Result<SentSet> send_set_to_confirm(const MixerLink& link, std::string_view address, const OscValue& expected,
                                    std::span<const Result<std::vector<OscValue>>> routing_answers);

// Judges the first read-back of a sent set; when it does not match, reads on
// as send_confirmed_set does, with its texts.
Status confirm_sent_set(const MixerLink& link, const SentSet& sent, Result<OscValue> first_read);

}  // namespace veltar
