// The fake console's aux-in channels 7 and 8 (the USB playback input), their
// sends to the sixteen mix buses and the stereo links between them. A linked
// side follows every write to the other, as the console keeps it, so that a
// read-back of the other side sees the change: with aux 7/8 linked a write to
// /auxin/07/X also sets /auxin/08/X (pans excepted), and with a bus pair
// linked a send's on or level to one bus also sets it to the other.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/peers/fake_mixer.h"

namespace veltar::testing {

struct FakeLinks {
  bool aux_7_8 = true;
  // Bus pairs 1/2, 3/4, ... 15/16: the in-ear pairs linked, the others not.
  std::array<bool, 8> bus_pairs{true, true, true, false, true, true, false, false};
};

// Every aux 7/8 setting the playback plans, at values a band would have
// before it (sends on, panned to the middle, the channels off), the links as
// given and tape autoplay on, plus the mirroring of linked sides.
void add_aux_sends(FakeMixer& mixer, const FakeLinks& links = {});

// The addresses add_aux_sends sets, with their values then.
std::vector<std::pair<std::string, OscValue>> aux_send_defaults(const FakeLinks& links);

}  // namespace veltar::testing
