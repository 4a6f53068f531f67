#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/src/engine/engine.h"
#include "tests/peers/fake_reaper.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

inline constexpr const char* harness_client = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
inline constexpr const char* reaper_unreachable =
    "Reaper niet bereikbaar. Controleer Mac, wifi en webbediening op poort 8080";

// What the engine handed to the USB part.
struct UsbHandOver {
  std::vector<bool> follows;
  std::vector<Song> titles;
};

// One engine on a manual clock, driven pass by pass by the test, talking to a
// fake REAPER on a system-chosen loopback port (sharing the clock, so delayed
// acknowledgements follow it too) and taking titles on a system-chosen port.
class EngineHarness {
 public:
  EngineHarness();
  ~EngineHarness();

  // Before start(): the settings handed over (also written to the file).
  Settings settings{"127.0.0.1", harness_client, 7};
  EngineConfig config;
  std::uint16_t title_port = 0;
  // Nothing: no USB part at all.
  std::optional<Mode> usb_mode;
  FileOps* file_ops = &real_file_ops();

  // Starts the fake REAPER and the engine; false when the engine did not start.
  bool start();

  bool pass() { return engine_->pass(); }
  // The engine's pause between passes; the manual clock moves only when it
  // runs to its end.
  void pause() { engine_->pause(); }
  void passes(int count);
  void advance(Clock::Duration duration) { clock.advance(duration); }
  // Moves the clock on by step and runs a pass, count times over.
  void advance_and_pass(Clock::Duration step, int count = 1);
  void command(EngineCommand command) { sender_->send(std::move(command)); }
  // What shutdown does after setting the closing flag.
  void nudge() { sender_->nudge(); }
  RecorderState state() const;
  template <class Change>
  void change_state(Change change) {
    std::lock_guard lock(shared_->mutex);
    change(shared_->state);
  }
  void close() { closing_->store(true); }
  // The script's status names our command seq as done.
  void script_acknowledges(std::uint64_t seq);

  Engine& engine() { return *engine_; }
  std::uint16_t engine_title_port() const;
  // next_seq in "settings.json" as it is now; nothing when it cannot be read.
  std::optional<std::uint64_t> saved_next_seq() const;
  std::filesystem::path settings_file() const { return folder / "settings.json"; }

  ManualClock clock;
  FakeReaper reaper{clock};
  TempFolder folder;
  UsbHandOver usb;

 private:
  SharedRecorderState shared_;
  ClosingFlag closing_;
  std::optional<EngineCommandSender> sender_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace veltar::testing
