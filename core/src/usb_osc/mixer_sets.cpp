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
  if (needs_producer_confirmation(link)) {
    return fail("X32 Producer: bevestig eerst dat dit de testmixer thuis is, niet de FOH-mixer");
  }
  return send_datagram(link.socket, osc_encode(address, {value}), link.mixer);
}

Status confirm_sent_set(const MixerLink& link, std::string_view address, const OscValue& expected) {
  Clock& clock = *link.clock;
  const Clock::TimePoint window_end = clock.now() + confirm_window;
  for (;;) {
    auto read = query_mixer_value(link, address);
    if (!read) return fail("X32-opdracht niet bevestigd en niet opnieuw verstuurd: " + read.error());
    if (values_match(*read, expected)) return success();
    if (clock.now() >= window_end) {
      return fail("X32 heeft " + std::string(address) + " niet bevestigd; verwacht " + osc_value_debug_text(expected) +
                  ", ontvangen " + osc_value_debug_text(*read) + ". Niet opnieuw verstuurd");
    }
    clock.sleep_for(confirm_read_pause);
  }
}

}  // namespace

Status send_mixer_set(const MixerLink& link, std::string_view address, const OscValue& value) {
  if (auto routing = check_input_routing(link); !routing) return routing;
  return send_after_routing_guard(link, address, value);
}

Status send_confirmed_set(const MixerLink& link, std::string_view address, const OscValue& expected) {
  if (auto sent = send_mixer_set(link, address, expected); !sent) return sent;
  return confirm_sent_set(link, address, expected);
}

Status send_confirmed_set(const MixerLink& link, std::string_view address, const OscValue& expected,
                          std::span<const Result<std::vector<OscValue>>> routing_answers) {
  if (auto routing = check_input_routing_answers(link, routing_answers); !routing) return routing;
  if (auto sent = send_after_routing_guard(link, address, expected); !sent) return sent;
  return confirm_sent_set(link, address, expected);
}

}  // namespace veltar
