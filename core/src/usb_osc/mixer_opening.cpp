/*
 * Takes a link through address check, socket, "/xinfo" question, identity and routing check, in
 * that order. The first step that fails returns its own failure, and the half-opened link closes
 * its socket as it goes out of scope.
 */
#include "core/src/usb_osc/mixer_opening.h"

#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_identity.h"

namespace veltar {

bool is_possible_mixer_address(std::uint32_t address) {
  const std::uint32_t first = address >> 24;
  return address != ipv4_any && address != ipv4_broadcast && (first < 224 || first > 239);
}

Result<MixerLink> open_mixer_link(const Ipv4Endpoint& mixer, Clock& clock, bool* answered) {
  if (!is_possible_mixer_address(mixer.address)) return fail("Ongeldig mixeradres");
  auto link = new_mixer_link(mixer, clock);
  if (!link) return link.failure();
  auto answer = osc_request(*link, "/xinfo");
  if (!answer) return answer.failure();
  // Only ever set to true, so the caller must start it at false.
  if (answered) *answered = true;
  auto identity = mixer_identity_from_answer(mixer, *answer);
  if (!identity) return identity.failure();
  link->identity = std::move(identity->text);
  link->info = std::move(identity->info);
  // The check reads the identity once more now that the link holds one.
  if (auto routing = check_input_routing(*link); !routing) return routing.failure();
  return link;
}

}  // namespace veltar
