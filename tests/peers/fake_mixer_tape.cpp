/*
 * Writes the five recorder status values into the fake mixer's parameters in one change call,
 * replacing whatever those addresses held; the file name goes in as text and the other four as
 * integers.
 */
#include "tests/peers/fake_mixer_tape.h"

namespace veltar::testing {

void set_tape_status(FakeMixer& mixer, const FakeTapeStatus& status) {
  mixer.change([&](FakeMixerState& state) {
    state.parameters.insert_or_assign("/-stat/usbmounted", OscValue::from_int(status.mounted));
    state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(status.state));
    state.parameters.insert_or_assign("/-stat/tape/file", OscValue::from_text(status.file));
    state.parameters.insert_or_assign("/-stat/tape/etime", OscValue::from_int(status.etime));
    state.parameters.insert_or_assign("/-stat/tape/rtime", OscValue::from_int(status.rtime));
  });
}

}  // namespace veltar::testing
