// The recorder's start within the application: the recorder service once per
// process, then the companion server with this app's callbacks, the song-list
// app's start, background mode, the first activity stamp and the idle watchdog.
#pragma once

#include <filesystem>
#include <memory>

#include "app/src/app_context/app_context.h"
#include "base/result.h"

namespace veltar {

inline constexpr const char* settings_file_name = "settings.json";
inline constexpr const char* metadata_thread_name = "recorder-vindrel-metadata";

// Gives the shared service, started by the first call; a later call starts
// nothing and gives the same service.
Result<std::shared_ptr<RecorderService>> start_recorder(AppContext& app, const std::filesystem::path& data_folder);

}  // namespace veltar
