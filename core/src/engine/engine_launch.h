// Everything the engine thread takes over from the recorder service's start.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/src/engine/engine_command.h"
#include "core/src/reaper/engine_config.h"
#include "core/src/recorder_state/recorder_state.h"
#include "core/src/settings/settings.h"

namespace veltar {

inline constexpr std::uint16_t default_title_port = 17768;

struct EngineLaunch {
  std::filesystem::path settings_file;
  Settings settings;  // the engine's own copy; it is the file's only writer from here on
  std::uint16_t title_port = default_title_port;
  SharedRecorderState state;
  EngineCommandReceiver commands;
  ClosingFlag closing;
  EngineConfig config;
};

}  // namespace veltar
