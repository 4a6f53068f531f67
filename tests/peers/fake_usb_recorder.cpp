/*
 * Plays the console's USB recorder inside the fake mixer, through one handler on the tape state
 * and the tape file. A write of 4 to the state picks a new file name and stores it in the mixer's
 * parameters, or parks it as pending when late naming is on. A later question for the file name
 * moves a due name into the parameters before it is answered. The test steers this through the
 * shared record: atomics for fault and counter, a mutex for the delay.
 */
#include "tests/peers/fake_usb_recorder.h"

#include <string>

namespace veltar::testing {
namespace {

constexpr const char* file_address = "/-stat/tape/file";

// A new file name the console has not reported yet.
struct PendingName {
  std::string file;
  Clock* clock = nullptr;
  Clock::TimePoint due;
};

}  // namespace

void FakeUsbRecorder::name_files_late(Clock& clock, Clock::Duration delay) {
  std::lock_guard lock(mutex_);
  late_ = LateNaming{&clock, delay};
}

// Clock and delay are copied out together under the lock, so the handler cannot pair an old clock
// with a new delay when a test changes them meanwhile.
FakeUsbRecorder::LateNaming FakeUsbRecorder::late_naming() const {
  std::lock_guard lock(mutex_);
  return late_;
}

std::shared_ptr<FakeUsbRecorder> add_usb_recorder(FakeMixer& mixer) {
  auto recorder = std::make_shared<FakeUsbRecorder>();
  // Handlers run under the fake's lock, so the pending name needs no lock of its own.
  auto pending = std::make_shared<std::optional<PendingName>>();
  mixer.add_handler([recorder, pending](const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>&) {
    if (message.address == file_address && message.arguments.empty()) {
      // No timer runs: a due name appears when somebody asks for it. With a delay of 2 s, a
      // question at 1.9 s still finds the old name and one at 2 s the new.
      if (*pending && (*pending)->clock->now() >= (*pending)->due) {
        state.parameters.insert_or_assign(file_address, OscValue::from_text((*pending)->file));
        pending->reset();
      }
      return false;  // the console answers with whatever name it shows
    }
    if (message.address != "/-stat/tape/state" || message.arguments.size() != 1 || !message.arguments[0].is_int()) {
      return false;
    }
    const auto wanted = message.arguments[0].as_int();
    const RecorderFault fault = recorder->fault.load();
    if (wanted == 4) {
      // Leaves before the counter and the file name are touched, so a failed start uses up no
      // number.
      if (fault == RecorderFault::stays_paused) {
        state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(3));
        return true;
      }
      if (fault != RecorderFault::keeps_old_file) {
        // The counter rises before it is used: from 0, the first recording is "/VELTAR/R_1.wav".
        const int n = ++recorder->files;
        std::string file = "/VELTAR/R_" + std::to_string(n) + ".wav";
        const auto late = recorder->late_naming();
        if (late.clock != nullptr && late.delay > Clock::Duration::zero()) {
          *pending = PendingName{std::move(file), late.clock, late.clock->now() + late.delay};
        } else {
          state.parameters.insert_or_assign(file_address, OscValue::from_text(std::move(file)));
        }
      }
    }
    state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(wanted));
    return true;
  });
  return recorder;
}

}  // namespace veltar::testing
