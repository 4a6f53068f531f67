/*
 * Two routes lead to a confirmed write. send_confirmed_set guards, sends and reads back by itself,
 * while send_set_to_confirm and confirm_sent_set split the work so the caller can bundle the reads
 * with others. Both pass through send_after_routing_guard and end in the same read-back loop,
 * which only reads and never sends the set again.
 */
#include "core/src/usb_osc/mixer_sets.h"

#include <string>

#include "core/src/usb_osc/codec/osc_codec.h"
#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_value_checks.h"
#include "core/src/usb_osc/producer_confirmation.h"

namespace veltar {

namespace {

// What follows a routing guard that passed.
Status send_after_routing_guard(const MixerLink& link, std::string_view address, const OscValue& value) {
  // Checks the Producer rule only; the caller must have passed the routing guard first, since
  // nothing here looks at routing.
  if (needs_producer_confirmation(link)) {
    return fail("X32 Producer: bevestig eerst dat dit de testmixer thuis is, niet de FOH-mixer");
  }
  return send_datagram(link.socket, osc_encode(address, {value}), link.mixer);
}

}  // namespace

Status send_mixer_set(const MixerLink& link, std::string_view address, const OscValue& value) {
  if (auto routing = check_input_routing(link); !routing) return routing;
  return send_after_routing_guard(link, address, value);
}

Status send_confirmed_set(const MixerLink& link, std::string_view address, const OscValue& expected) {
  if (auto sent = send_mixer_set(link, address, expected); !sent) return sent;
  // The window starts once the send has returned, so time spent on the routing guard does not
  // shorten it.
  const SentSet sent{std::string(address), expected, link.clock->now() + confirm_window};
  return confirm_sent_set(link, sent, query_mixer_value(link, address));
}

Result<SentSet> send_set_to_confirm(const MixerLink& link, std::string_view address, const OscValue& expected,
                                    std::span<const Result<std::vector<OscValue>>> routing_answers) {
  if (auto routing = check_input_routing_answers(link, routing_answers); !routing) return routing.failure();
  if (auto sent = send_after_routing_guard(link, address, expected); !sent) return sent.failure();
  return SentSet{std::string(address), expected, link.clock->now() + confirm_window};
}

Status confirm_sent_set(const MixerLink& link, const SentSet& sent, Result<OscValue> read) {
  for (;;) {
    // A failed read ends the wait at once, even with time left in the window, because
    // query_mixer_value has already repeated its question.
    if (!read) return fail("X32-opdracht niet bevestigd en niet opnieuw verstuurd: " + read.error());
    if (values_match(*read, sent.expected)) return success();
    // Tested after the comparison, so a first read that matches counts even when it arrives late.
    // With time left, the loop pauses 40 ms and reads again.
    if (link.clock->now() >= sent.window_end) {
      return fail("X32 heeft " + sent.address + " niet bevestigd; verwacht " + osc_value_debug_text(sent.expected) +
                  ", ontvangen " + osc_value_debug_text(*read) + ". Niet opnieuw verstuurd");
    }
    link.clock->sleep_for(confirm_read_pause);
    read = query_mixer_value(link, sent.address);
  }
}

}  // namespace veltar
