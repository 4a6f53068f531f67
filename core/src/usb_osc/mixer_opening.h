// Opening the link to a mixer: only after its identity and input routing have
// been accepted is the link handed out.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/mixer_link.h"

namespace veltar {

// False for 0.0.0.0, 255.255.255.255 and multicast (224-239.x.x.x): no single mixer lives there.
bool is_possible_mixer_address(std::uint32_t address);

// "Ongeldig mixeradres" before any socket is made; otherwise the texts of the
// bind, the identity read and the routing check. When given, `answered` is
// set once the mixer has answered "/xinfo": a failure after that is the
// mixer's refusal (model, firmware, routing), not an empty address.
Result<MixerLink> open_mixer_link(const Ipv4Endpoint& mixer, Clock& clock = system_clock(), bool* answered = nullptr);

}  // namespace veltar
