#include "tests/peers/fake_usb_recorder.h"

#include <string>

namespace veltar::testing {

std::shared_ptr<FakeUsbRecorder> add_usb_recorder(FakeMixer& mixer) {
  auto recorder = std::make_shared<FakeUsbRecorder>();
  mixer.add_handler([recorder](const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>&) {
    if (message.address != "/-stat/tape/state" || message.arguments.size() != 1 || !message.arguments[0].is_int()) {
      return false;
    }
    const auto wanted = message.arguments[0].as_int();
    const RecorderFault fault = recorder->fault.load();
    if (wanted == 4) {
      if (fault == RecorderFault::stays_paused) {
        state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(3));
        return true;
      }
      if (fault != RecorderFault::keeps_old_file) {
        const int n = ++recorder->files;
        state.parameters.insert_or_assign("/-stat/tape/file",
                                          OscValue::from_text("/VELTAR/R_" + std::to_string(n) + ".wav"));
      }
    }
    state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(wanted));
    return true;
  });
  return recorder;
}

}  // namespace veltar::testing
