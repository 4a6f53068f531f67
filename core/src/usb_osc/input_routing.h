// The guard before every write: we change settings only on a mixer whose
// inputs come from its own local blocks. A mixer fed over AES50 is the
// front-of-house desk fed from the stage and is never written to.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/src/usb_osc/mixer_link.h"

namespace veltar {

// Judges the answer to "/node config/routing/IN" (or PLAY): the first four
// input blocks must be AN or CARD blocks 1-8, 9-16, 17-24, 25-32.
Status parse_input_routing(std::string_view reply);

// Re-reads the identity (when the link holds one) and the active input
// routing, including the playback block when the routing switch selects it.
Status check_input_routing(const MixerLink& link);

// The guard's first questions, for a caller that asks them in the same
// exchange as its own reads just before a write: the identity (when the link
// holds one), the input routing and the routing switch.
std::vector<MixerQuestion> input_routing_questions(const MixerLink& link);

// Judges the answers to input_routing_questions in their order, as
// check_input_routing does; when the switch selects the playback block, that
// block and the switch are read after them.
Status check_input_routing_answers(const MixerLink& link, std::span<const Result<std::vector<OscValue>>> answers);

}  // namespace veltar
