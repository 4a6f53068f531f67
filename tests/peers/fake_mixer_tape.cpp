#include "tests/peers/fake_mixer_tape.h"

namespace veltar::testing {
namespace {

std::int32_t int_at(const FakeMixer& mixer, const char* address) {
  const auto value = mixer.value(address);
  return value && value->is_int() ? value->as_int() : 0;
}

}  // namespace

void set_tape_status(FakeMixer& mixer, const FakeTapeStatus& status) {
  mixer.change([&](FakeMixerState& state) {
    state.parameters.insert_or_assign("/-stat/usbmounted", OscValue::from_int(status.mounted));
    state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(status.state));
    state.parameters.insert_or_assign("/-stat/tape/file", OscValue::from_text(status.file));
    state.parameters.insert_or_assign("/-stat/tape/etime", OscValue::from_int(status.etime));
    state.parameters.insert_or_assign("/-stat/tape/rtime", OscValue::from_int(status.rtime));
  });
}

FakeTapeStatus tape_status(const FakeMixer& mixer) {
  FakeTapeStatus status;
  status.mounted = int_at(mixer, "/-stat/usbmounted");
  status.state = int_at(mixer, "/-stat/tape/state");
  const auto file = mixer.value("/-stat/tape/file");
  status.file = file && file->is_text() ? file->as_text() : std::string();
  status.etime = int_at(mixer, "/-stat/tape/etime");
  status.rtime = int_at(mixer, "/-stat/tape/rtime");
  return status;
}

}  // namespace veltar::testing
