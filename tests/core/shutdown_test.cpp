#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder/usb_worker_close.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_TRUE(is_recorder_running(service));
  shutdown_core(service);
  EXPECT_FALSE(is_recorder_running(service));
  EXPECT_FALSE(service.state->state.enabled);
  service.state->state.enabled = true;  // the engine may still write before it sees the flag
  shutdown_core(service);
  EXPECT_FALSE(is_recorder_running(service));
  EXPECT_FALSE(service.state->state.enabled);
  EXPECT_FALSE(receiver.try_receive().has_value());  // nothing is handed to the engine
}

}  // namespace
}  // namespace veltar
