// The REAPER start thread: one signed start, then the wait for the
// Recorder-script, on a manual clock that the watch's pauses move on.
#include "core/src/launcher/reaper_start_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/peers/fake_launcher.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeLauncher;
using testing::TempFolder;
using testing::write_text_file;

// Written to the launcher file and given to the fake launcher, so that both sides hold the same
// key.
const std::string pairing_key(64, 'c');

// A manual clock that lets the test change the world at a moment of its choice.
class ScriptedClock : public Clock {
 public:
  TimePoint now() const override { return inner_.now(); }
  WallTime wall_now() const override { return wall_offset_ + inner_.wall_now().time_since_epoch(); }
  // Returns at once: the pause just moves the manual time, so a 30 s wait costs no real time. An
  // event falls due at the first pause that ends at or after its moment, and then runs once, on
  // the pausing thread.
  void sleep_for(Duration duration) override {
    inner_.advance(duration);
    if (at_ && now() - start_ >= at_->first) {
      at_->second();
      at_.reset();
    }
  }
  // Holds one event at a time; a second call replaces the first. The moment counts from the
  // clock's construction.
  void at(Duration after, std::function<void()> event) { at_.emplace(after, std::move(event)); }
  // Moves the wall time back by 525600 hours, sixty years of 365 days, and leaves now() alone.
  void set_wall_before_1970() { wall_offset_ = WallTime(-std::chrono::hours(24 * 365 * 60)); }

 private:
  ManualClock inner_;
  // Reads inner_, so it must stay declared after it.
  TimePoint start_ = inner_.now();
  WallTime wall_offset_{};
  std::optional<std::pair<Duration, std::function<void()>>> at_;
};

struct WatchCase {
  const char* name;
  std::optional<Clock::Duration> event_at;  // nothing: nothing happens
  std::function<void(RecorderState&, StopSwitch&)> event{};
  int start_status = 202;
  std::string notice{};
  bool starting_after = false;
};

class ReaperStartWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(ReaperStartWatchTest, EndsWith) {
  const auto& c = GetParam();
  TempFolder folder;
  write_text_file(folder / "reaper-launcher.json", R"({"host":"127.0.0.1","key":")" + pairing_key + "\"}");
  FakeLauncher mac(pairing_key, "", "");
  ASSERT_TRUE(mac.start());
  mac.set_start_status(c.start_status);
  RecorderState initial;
  initial.host = "127.0.0.1";
  initial.starting_reaper = true;
  const auto state = make_shared_recorder_state(initial);
  const auto closing = make_closing_flag();
  ScriptedClock clock;
  if (c.event_at) {
    clock.at(*c.event_at, [&] {
      // The event runs inside the watch's own pause, so the watch must not hold this lock while it
      // sleeps, or it would lock up here.
      std::lock_guard lock(state->mutex);
      c.event(state->state, *closing);
    });
  }
  // Called directly rather than on a thread, so it returns when the wait has ended and the results
  // can be checked.
  watch_reaper_start(folder.path(), "127.0.0.1", state, closing, LauncherLink{mac.port(), &clock});
  std::lock_guard lock(state->mutex);
  EXPECT_EQ(state->state.start_notice, c.notice);
  EXPECT_EQ(state->state.starting_reaper, c.starting_after);
  // One start request whatever follows; waiting must not repeat it.
  EXPECT_EQ(mac.count("/v1/reaper/start"), 1u);
}

// A 200 and a 202 are both taken as an accepted start and lead to the wait, while 403 ends with
// its own text. A changed host ends in the same notice as 30 s without a connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaperStartWatchTest,
    ::testing::Values(WatchCase{"connects_after_3_s", 3s, [](RecorderState& s, StopSwitch&) { s.connected = true; },
                                202, reaper_connected_notice},
                      WatchCase{"no_connection_in_30_s", std::nullopt, {}, 200, reaper_not_connected_notice},
                      WatchCase{"host_changed", 1s, [](RecorderState& s, StopSwitch&) { s.host = "localhost"; }, 200,
                                reaper_not_connected_notice},
                      // Closing leaves the state as the watch last wrote it.
                      WatchCase{"closing", 1s, [](RecorderState&, StopSwitch& closing) { closing.store(true); }, 200,
                                reaper_waiting_notice, true},
                      WatchCase{"start_refused", std::nullopt, {}, 403, launcher_repair_text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaperStartWatch, AClockBefore1970SendsNothing) {
  TempFolder folder;
  write_text_file(folder / "reaper-launcher.json", R"({"host":"127.0.0.1","key":")" + pairing_key + "\"}");
  FakeLauncher mac(pairing_key, "", "");
  ASSERT_TRUE(mac.start());
  ScriptedClock clock;
  clock.set_wall_before_1970();
  const auto state = make_shared_recorder_state({});
  watch_reaper_start(folder.path(), "127.0.0.1", state, make_closing_flag(), LauncherLink{mac.port(), &clock});
  // No lock is needed for this read, as the watch has returned and no other thread uses this
  // state.
  EXPECT_EQ(state->state.start_notice, launcher_clock_text);
  EXPECT_TRUE(mac.requests().empty());
}

}  // namespace
}  // namespace veltar
