// The thread that the "start_reaper" command starts: it asks the Mac's
// launcher service to open REAPER and keeps start_notice up to date until it
// clears starting_reaper.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/src/launcher/launcher_client.h"
#include "core/src/recorder_state/recorder_state.h"

namespace veltar {

inline constexpr const char* reaper_waiting_notice = "Reaper geopend · wachten op de Recorder-verbinding…";
inline constexpr const char* reaper_connected_notice = "Reaper is verbonden. Je kunt de avond klaarzetten.";
inline constexpr const char* reaper_not_connected_notice =
    "Reaper is geopend, maar de Recorder-verbinding is nog niet klaar. Controleer een eventuele dialoog op de Mac.";

// Its body: data folder, the Mac host at the moment of the command, the
// shared state and the service's closing flag.
using ReaperStartWatch = std::function<void(const std::filesystem::path& data_folder, const std::string& host,
                                            const SharedRecorderState& state, const ClosingFlag& closing)>;

// Sends the signed start request once, then waits up to 30 s (on the link's
// clock) for the Recorder-script to connect, the host to change or the
// service to close. The state's lock is never held during a request or a wait.
void watch_reaper_start(const std::filesystem::path& data_folder, const std::string& host,
                        const SharedRecorderState& state, const ClosingFlag& closing, const LauncherLink& link);

// The same with the launcher's own port and the system clock.
void reaper_start_watch(const std::filesystem::path& data_folder, const std::string& host,
                        const SharedRecorderState& state, const ClosingFlag& closing);

}  // namespace veltar
