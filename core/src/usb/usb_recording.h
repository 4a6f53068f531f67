// Recording the mixer's Main L/R onto its USB stick, and stopping whatever
// transport the worker started. Every transport command is sent once; what
// cannot be confirmed is reported, never resent.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* recording_notice = "USB neemt Main L/R op. Reaper-multitrack is een afzonderlijke opname.";
inline constexpr const char* default_take_title = "USB-opname";

// Routes Main L/R to the recorder under a journal, starts the recorder and
// waits for the mixer to name the new file, which goes into the journal.
Status start_usb_recording(UsbWorker& worker, const std::string& title);

// Stops the owned transport only when the mixer still shows our file in a
// state of our kind, saves a finished recording as a take, then restores the
// mixer. Without an owned transport it only restores.
Status stop_owned_usb(UsbWorker& worker);

// With the tape idle and a journal of a recording cut off by a fault (a lost
// link, a killed program) that names its file and was written on the connected
// console: that take goes into the history before the restore clears the
// journal, with its title, or under its file name where an older journal has
// none. Another console's journal is refused as the restore refuses it.
Status keep_cut_take(UsbWorker& worker);

// The four one-setting groups that route Main L/R to recorder inputs 1 and 2.
Result<std::vector<Group>> plan_record_routing(UsbWorker& worker);

// Reads the tape state every 50 ms for at most 1.2 s.
Status confirm_tape_state(UsbWorker& worker, std::int32_t expected);

// Waits at most 1.5 s for a file name other than the old one while recording.
Result<std::string> confirm_new_file(UsbWorker& worker, const std::string& old_file);

// The steps the worker loop runs for songs, the periodic poll and closing.
UsbTakeSteps usb_recording_steps();

}  // namespace veltar
