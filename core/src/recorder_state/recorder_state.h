// The one shared record of the recorder's state, behind one mutex. The
// recorder service, the engine, the band-profile thread and the REAPER start
// thread write it; the state view shows every field under the same name.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/shared_json.h"
#include "base/stop_switch.h"
#include "base/strict_json.h"
#include "core/src/titles/song.h"

namespace veltar {

// The USB part's shared handle; its record belongs to the USB part.
struct UsbHandle;

struct RecorderState {
  std::string start_notice;
  std::string error;
  std::string network_error;
  std::string local_error;
  std::string host;
  std::string suite_profile_error;
  std::optional<Song> song;
  SharedJson remote;               // the Recorder-script's status as read, null before the first; never
                                   // changed in place, so the view takes it without copying
  Json launcher;                   // the launcher view
  Json suite_profile;              // the band profile's JSON form, null when none
  std::shared_ptr<UsbHandle> usb;  // null when the start made no USB part
  bool starting_reaper = false;
  bool enabled = false;  // song-following, "Opnemen volgt korbelt"
  bool busy = false;     // a REAPER command awaits acknowledgement
  bool uncertain = false;
  bool connected = false;
  bool reaper_closed = false;
};

// Where the state and a USB lock are both needed, this mutex is taken first.
struct GuardedRecorderState {
  std::mutex mutex;
  RecorderState state;
};

using SharedRecorderState = std::shared_ptr<GuardedRecorderState>;

inline SharedRecorderState make_shared_recorder_state(RecorderState initial) {
  auto shared = std::make_shared<GuardedRecorderState>();
  shared->state = std::move(initial);
  return shared;
}

// Set once, when the service closes; every thread of the service tests it,
// and a thread that waits on a socket waits on its descriptor too.
using ClosingFlag = std::shared_ptr<StopSwitch>;

inline ClosingFlag make_closing_flag() { return std::make_shared<StopSwitch>(); }

}  // namespace veltar
