// The fake console's USB recorder moving by itself: writing 4 to the tape
// state starts a recording into a new numbered file, writing 0 stops it. A
// misbehaving recorder for the fault cases is one setting away.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "tests/peers/fake_mixer.h"

namespace veltar::testing {

enum class RecorderFault {
  none,
  stays_paused,    // the record command leaves the tape at state 3
  keeps_old_file,  // records, but the file name never changes
};

struct FakeUsbRecorder {
  std::atomic<RecorderFault> fault{RecorderFault::none};
  std::atomic<int> files{0};  // files recorded so far; the next is "/VELTAR/R_<n+1>.wav"

  // A console slow to name its new file: /-stat/tape/file shows the new name
  // only once the clock (the test's) has moved this far past the record
  // command. A zero delay names it at once again.
  void name_files_late(Clock& clock, Clock::Duration delay);

  struct LateNaming {
    Clock* clock = nullptr;
    Clock::Duration delay{0};
  };
  LateNaming late_naming() const;

 private:
  mutable std::mutex mutex_;
  LateNaming late_;
};

// Adds the recorder to the fake; the returned record stays shared with it.
std::shared_ptr<FakeUsbRecorder> add_usb_recorder(FakeMixer& mixer);

}  // namespace veltar::testing
