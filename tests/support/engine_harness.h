#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/src/engine/engine.h"
#include "tests/peers/fake_launcher.h"
#include "tests/peers/fake_reaper.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

inline constexpr const char* harness_client = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
inline constexpr const char* harness_pairing_key = "5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b";
inline constexpr const char* harness_mac_id = "7d3e9a10-2b4c-4d5e-8f60-718293a4b5c6";
inline constexpr const char* harness_mac_name = "Opname-Mac";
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
  // How the engine's Mac searches run: held for the test to answer, or at
  // once on the engine's thread against the fake launcher (nothing browsed).
  enum class SearchMode { held, inline_against_launcher };
  SearchMode search_mode = SearchMode::held;
  // Set: a search thread cannot be made, with this text.
  std::optional<std::string> refuse_search_thread;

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
  // The held searches, oldest first; answering or dropping one takes it away.
  std::deque<MacSearchRequest> searches;
  void answer_search(MacSearchResult result);
  void end_search_without_result() {
    if (!searches.empty()) searches.pop_front();
  }
  // A pairing with the fake launcher's key: with its identity unless told otherwise.
  void write_pairing(const std::string& host, const std::string& host_id = harness_mac_id,
                     const std::string& tail = "");
  // The fake launcher's proof of itself at host.
  Resolved launcher_at(const std::string& host) const {
    return Resolved{host, harness_mac_id, harness_mac_name, harness_pairing_key};
  }

  // The script's status names our command seq as done.
  void script_acknowledges(std::uint64_t seq);

  Engine& engine() { return *engine_; }
  std::uint16_t engine_title_port() const;
  // next_seq in "settings.json" as it is now; nothing when it cannot be read.
  std::optional<std::uint64_t> saved_next_seq() const;
  std::filesystem::path settings_file() const { return folder / "settings.json"; }

  ManualClock clock;
  FakeReaper reaper{clock};
  FakeLauncher launcher{harness_pairing_key, harness_mac_id, harness_mac_name};
  TempFolder folder;
  UsbHandOver usb;

 private:
  SharedRecorderState shared_;
  ClosingFlag closing_;
  std::optional<EngineCommandSender> sender_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace veltar::testing
