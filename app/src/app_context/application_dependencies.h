// What the application shell takes from the rest of the program. The program
// wires them once, in default_application_dependencies(); tests replace them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/detached_thread.h"
#include "base/downloads_folder.h"
#include "base/process_start.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder/recorder_start.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"
#include "network/src/companion/instance_lock.h"
#include "network/src/updates/update_check.h"
#include "network/src/updates/update_download.h"

namespace veltar {

// Keeps the companion server running; dropping the last reference stops it.
using CompanionLinkHandle = std::shared_ptr<void>;

using StartCompanionServer = std::function<Result<CompanionLinkHandle>(const std::filesystem::path& data_folder,
                                                                       AppId app, CompanionHandlers handlers)>;
// Wakes a running sibling app or starts the installed one.
using EnsureAppRunning = std::function<Status(AppId app)>;
// This app's support snapshot, built from the running service.
using BuildSupportSnapshot = std::function<Result<Json>(const RecorderService& service)>;
// Stores an error text, privacy-filtered, in the in-memory log of that app.
using RememberError = std::function<void(std::string_view app, std::string_view text)>;
// Runs work on a thread for blocking work, never on the window's main loop.
using RunBlocking = std::function<void(std::function<void()> work)>;

// What the update commands reach outside the program: the site, the user's
// folders and the desktop's file manager. Tests replace them.
struct UpdateDependencies {
  std::string platform{update_platform};
  UpdateCheckFunction check = &check_updates;
  UpdateDownloadFunction download = &confirm_update_download;
  std::function<std::optional<std::filesystem::path>()> downloads_folder = &user_downloads_folder;
  std::function<Status(const ProcessStart&)> start_process = &start_detached_process;
};

struct ApplicationDependencies {
  Clock* clock = &system_clock();
  ThreadStarter start_thread = &start_detached_thread;
  RunBlocking run_blocking;
  std::function<InstanceStart()> acquire_instance_lock;
  // Empty: decided from the program's arguments and VELTAR_BACKGROUND.
  std::function<bool()> is_background_start;
  std::function<std::uint16_t()> title_port;
  // The parts of the recorder service that other parts of the program provide.
  RecorderStartOptions recorder_core;
  // Empty: no companion server runs, and no sibling can reach this instance.
  StartCompanionServer start_companion_server;
  // Empty: nothing is started; switching song-following on goes ahead.
  EnsureAppRunning ensure_app_running;
  // Empty: the diagnostics reading is not offered.
  BuildSupportSnapshot build_support_snapshot;
  RememberError remember_error;
  UpdateDependencies updates;
};

// The program's wiring: the one place where the parts of the other
// subsystems join the application shell.
ApplicationDependencies default_application_dependencies();

}  // namespace veltar
