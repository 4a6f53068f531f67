#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder/usb_worker_close.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::UsbTestParts;

// Reports the worker's end once the manual time reaches a given point.
class WorkerEndsClock : public ManualClock {
 public:
  WorkerEndsClock(std::atomic<bool>& done, Duration after) : done_(done), done_at_(now() + after) {}
  void sleep_for(Duration duration) override {
    ++sleeps;
    ManualClock::sleep_for(duration);
    if (now() >= done_at_) done_.store(true);
  }
  int sleeps = 0;

 private:
  std::atomic<bool>& done_;
  TimePoint done_at_;
};

struct CloseCase {
  const char* name;
  bool done_before;
  Clock::Duration worker_ends_after;  // of waiting
  bool reported;
  Clock::Duration waited;
  int polls;
};

class CloseUsbWorkerTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseUsbWorkerTest, WaitsForTheDoneFlagAtMostTwoAndAHalfSeconds) {
  const auto& c = GetParam();
  std::atomic<bool> stop{false};
  std::atomic<bool> following{true};
  std::atomic<bool> done{c.done_before};
  WorkerEndsClock clock(done, c.worker_ends_after);
  const auto start = clock.now();
  EXPECT_EQ(close_usb_worker(stop, following, done, clock), c.reported);
  EXPECT_TRUE(stop.load());
  EXPECT_FALSE(following.load());
  EXPECT_EQ(clock.now() - start, c.waited);
  EXPECT_EQ(clock.sleeps, c.polls);
}

INSTANTIATE_TEST_SUITE_P(Workers, CloseUsbWorkerTest,
                         ::testing::Values(CloseCase{"already_ended", true, 0ms, true, 0ms, 0},
                                           CloseCase{"ends_while_waited_for", false, 300ms, true, 300ms, 30},
                                           CloseCase{"never_reports", false, 1h, false, 2500ms, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShutdownCore, ClosesForGoodAndSwitchesFollowingOff) {
  auto [sender, receiver] = make_unbounded_channel<EngineCommand>();
  RecorderState initial;
  initial.enabled = true;
  RecorderService service{std::move(sender),   "/data", make_shared_recorder_state(initial),
                          make_closing_flag(), {},      nullptr};
  auto engine_wake = std::make_shared<WakeSignal>();
  receiver.attach_wake_signal(engine_wake);
  EXPECT_TRUE(is_recorder_running(service));
  shutdown_core(service);
  // The engine, asleep until its next timer, is woken to see the flag.
  EXPECT_TRUE(wait_until_readable({engine_wake->descriptor()}, 0ms));
  EXPECT_FALSE(is_recorder_running(service));
  EXPECT_FALSE(service.state->state.enabled);
  service.state->state.enabled = true;  // the engine may still write before it sees the flag
  shutdown_core(service);
  EXPECT_FALSE(is_recorder_running(service));
  EXPECT_FALSE(service.state->state.enabled);
  EXPECT_FALSE(receiver.try_receive().has_value());  // nothing is handed to the engine
}

// The USB worker sleeps until its next poll too: shutdown sets its stop flag
// and then wakes it, so that it ends (and restores the mixer) at once.
TEST(ShutdownCore, WakesTheUsbWorkerAfterSettingItsStopFlag) {
  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts(folder.path(), clock);
  auto usb_wake = std::make_shared<WakeSignal>();
  parts.inbox->attach_wake_signal(usb_wake);
  parts.handle->done->store(true);
  RecorderState initial;
  initial.usb = parts.handle;
  auto [sender, receiver] = make_unbounded_channel<EngineCommand>();
  RecorderService service{std::move(sender),   "/data", make_shared_recorder_state(initial),
                          make_closing_flag(), {},      nullptr};
  service.runtime.clock = &clock;
  shutdown_core(service);
  EXPECT_TRUE(parts.handle->stop->load());
  EXPECT_TRUE(wait_until_readable({usb_wake->descriptor()}, 0ms));
  EXPECT_EQ(parts.inbox->receive_for(1h), std::nullopt);  // a nudge, not a message
}

}  // namespace
}  // namespace veltar
