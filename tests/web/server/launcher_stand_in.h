// Stands in for the Mac's launcher service behind the "start_reaper" command:
// a launcher that accepted the start request at once, after which the watch
// waits, as the program's own does, until REAPER's Recorder-script connects.
// It lets the page be seen while REAPER is starting.
#pragma once

#include <filesystem>
#include <string>

#include "core/src/recorder_state/recorder_state.h"

namespace veltar::testing {

void watch_start_with_willing_launcher(const std::filesystem::path& data_folder, const std::string& host,
                                       const SharedRecorderState& state, const ClosingFlag& closing);

}  // namespace veltar::testing
