// What the recorder service hands to the engine thread: the page's REAPER,
// Mac and song-following commands, on an unbounded channel that never blocks.
#pragma once

#include <string>
#include <variant>

#include "base/channel.h"

namespace veltar {

namespace engine_command {

// Song-following ("Opnemen volgt korbelt") on or off.
struct Enable {
  bool enabled = false;
  bool operator==(const Enable&) const = default;
};

// A new Mac host, already accepted and trimmed.
struct Host {
  std::string host;
  bool operator==(const Host&) const = default;
};

// Search the network for the recording Mac.
struct LauncherFind {
  bool operator==(const LauncherFind&) const = default;
};

// The Mac the user chose, already accepted and trimmed.
struct LauncherSelect {
  std::string host;
  bool operator==(const LauncherSelect&) const = default;
};

// "prepare_night", "song_stop" or "close_night" for the Recorder-script.
struct ReaperCommand {
  std::string name;
  bool operator==(const ReaperCommand&) const = default;
};

}  // namespace engine_command

// The variant's index is the command's number, 0 to 4.
using EngineCommand = std::variant<engine_command::Enable, engine_command::Host, engine_command::LauncherFind,
                                   engine_command::LauncherSelect, engine_command::ReaperCommand>;

using EngineCommandSender = UnboundedSender<EngineCommand>;
using EngineCommandReceiver = Receiver<EngineCommand>;

}  // namespace veltar
