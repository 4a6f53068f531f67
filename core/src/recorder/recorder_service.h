// The recorder service: the handle that the application keeps for its whole
// life and through which every page command reaches the recorder.
#pragma once

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/detached_thread.h"
#include "core/src/engine/engine_command.h"
#include "core/src/launcher/reaper_start_thread.h"
#include "core/src/recorder_state/recorder_state.h"

namespace veltar {

// How the service reaches time and threads; tests replace these.
struct RecorderRuntime {
  Clock* clock = &system_clock();
  ThreadStarter start_thread = &start_detached_thread;
  ReaperStartWatch reaper_start_watch = &veltar::reaper_start_watch;
};

struct RecorderService {
  EngineCommandSender engine_commands;
  std::filesystem::path data_folder;  // the folder of "settings.json"
  SharedRecorderState state;
  ClosingFlag closing;
  RecorderRuntime runtime;
  // The channel's receiving end while no engine thread has taken it over;
  // commands wait here unread.
  std::shared_ptr<EngineCommandReceiver> engine_inbox;
};

// True while the idle watchdog must not end the program: a REAPER command
// awaits acknowledgement, the Recorder-script reports "recording", or the USB
// part is in use.
bool is_recorder_busy(const RecorderService& service);

// True until shutdown_core has run.
bool is_recorder_running(const RecorderService& service);

// Sets the closing flag for good, switches song-following off and lets the USB
// worker end what it owns. Never fails; safe to call more than once and from
// several threads. Joins nothing and saves nothing.
void shutdown_core(const RecorderService& service);

}  // namespace veltar
