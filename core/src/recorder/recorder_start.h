// The start of the recorder service, once per process: settings, the USB part,
// the launcher view, the shared state, the band-profile thread, the engine
// channel, the sample link and the engine thread, in this order. A failing
// step ends the start with its text; nothing done before it is undone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/engine/engine.h"
#include "core/src/engine/engine_launch.h"
#include "core/src/launcher/launcher_choice.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder/suite_profile_thread.h"
#include "core/src/recorder_state/recorder_state.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_store_load.h"

namespace veltar {

inline constexpr std::uint16_t sample_link_port = 17776;
inline constexpr const char* engine_thread_name = "veltar-recorder";
inline constexpr const char* settings_folder_missing_text = "Instellingenmap ontbreekt";

// The parts of the start that other parts of the program provide. An empty
// step is a part this program does not have: no USB part (the state's usb
// stays null), no launcher view (null), no sample link, no engine thread (the
// service keeps the channel's receiving end).
struct RecorderStartSteps {
  // Loads the USB part's files from the data folder and starts its worker.
  std::function<Result<std::shared_ptr<UsbHandle>>(const std::filesystem::path& data_folder)> load_usb_store =
      [](const std::filesystem::path& data_folder) {
        UsbWorkerOptions options;
        options.take_steps = usb_recording_steps();
        return veltar::load_usb_store(data_folder, std::move(options));
      };
  // The launcher view from the pairing file in the data folder; cannot fail.
  std::function<Json(const std::filesystem::path& data_folder)> build_launcher_view = &veltar::build_launcher_view;
  SuiteProfileLoader load_suite_profile = &veltar::load_suite_profile;
  // Binds the sample link on its port and starts its thread. Empty here: the
  // port is fixed, so only the program's own dependencies bind it.
  std::function<Status(const std::shared_ptr<UsbHandle>& usb, const ClosingFlag& closing, std::uint16_t port)>
      start_sample_link;
  // The engine thread's body; runs until the closing flag is set.
  std::function<void(EngineLaunch launch)> run_engine = [](EngineLaunch launch) {
    veltar::run_engine(std::move(launch));
  };
};

struct RecorderStartOptions {
  RecorderRuntime runtime;
  RecorderStartSteps steps;
};

// Starts the service from "settings.json" at settings_file (its folder is
// created, the file written back at once) with the UDP port for song titles.
Result<RecorderService> start_recorder_core(const std::filesystem::path& settings_file, std::uint16_t title_port,
                                            RecorderStartOptions options = {});

}  // namespace veltar
