// How a playback from the stick reaches the band's in-ear mixes: aux-in 7/8
// (the stick's playback input) sent to the five in-ear bus pairs and nowhere
// else, each change a journal group, so that all of it can be put back.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_worker.h"
#include "core/src/usb_osc/codec/osc_value.h"

namespace veltar {

// The first buses of the in-ear pairs 1/2, 3/4, 5/6, 9/10 and 11/12.
inline constexpr int iem_first_buses[] = {1, 3, 5, 9, 11};

// The aux-in fader at -20 dB, where a take starts, and at 0 dB, for samples.
inline constexpr float take_start_fader = 0.37438905f;
inline constexpr float sample_fader = 0.7497556f;

// Which stereo links the plan was made for.
struct PlaybackLinks {
  bool aux_linked = false;
  std::vector<int> bus_pairs;  // the first buses of the linked pairs, increasing
};

// One group for the suffix on the channel, with the linked other channel and
// the linked other bus of a send's on or level; the mixer must hold them equal.
Result<Group> plan_aux_group(int channel, const PlaybackLinks& links, UsbWorker& worker, const std::string& suffix,
                             const OscValue& target);

// Every group of a take's playback in order: aux 7/8 off the main and mono
// buses at -20 dB, sends to the in-ear mixes on (the other buses off) at
// their type, pan and level, the channel on, tape autoplay off. Refuses an
// in-ear pair that is not linked.
Result<std::vector<Group>> plan_sample_routing(UsbWorker& worker);

// A sample leaves each musician's own send on and level to it alone and
// plays at 0 dB.
void make_sample_routing(std::vector<Group>& groups);

}  // namespace veltar
