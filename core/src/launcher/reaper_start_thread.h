// The thread that the "start_reaper" command starts: it asks the Mac's
// launcher service to open REAPER and keeps start_notice up to date until it
// clears starting_reaper.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/src/recorder_state/recorder_state.h"

namespace veltar {

// Its body: data folder, the Mac host at the moment of the command, the
// shared state and the service's closing flag.
using ReaperStartWatch = std::function<void(const std::filesystem::path& data_folder, const std::string& host,
                                            const SharedRecorderState& state, const ClosingFlag& closing)>;

inline constexpr const char* launcher_not_paired_text = "Reaper-startdienst is nog niet gekoppeld op dit toestel";

// The start for a program without a launcher client: no signed start request
// can go out, so the start ends at once, the way it ends without a pairing.
void reaper_start_without_launcher(const std::filesystem::path& data_folder, const std::string& host,
                                   const SharedRecorderState& state, const ClosingFlag& closing);

}  // namespace veltar
