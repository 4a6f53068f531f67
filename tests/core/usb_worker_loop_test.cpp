/*
 * These tests run the whole USB worker against a clock that moves only when a test advances it,
 * and a search that comes back empty. A test waits in real time until the worker has settled,
 * moves the clock to just before a due moment, checks that no search came, and then takes the last
 * millisecond. The final test instead holds the worker's thread back, to see how it ends once its
 * handle is gone.
 */
#include "core/src/usb/usb_worker_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/src/usb/usb_intake.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_worker_thread.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::RunningUsbPart;
using testing::TempFolder;

// A manual clock that counts how often it is read, so the test can tell when
// the worker has moved on to its next pass.
class CountingClock : public ManualClock {
 public:
  TimePoint now() const override {
    ++reads;
    return ManualClock::now();
  }
  // Atomic because the worker and the test use it from different threads, and mutable because
  // now() is const.
  mutable std::atomic<long> reads{0};
};

// A search that finds nothing at once and notes when it was asked.
struct EmptySearches {
  explicit EmptySearches(Clock& c) : clock(&c) {}
  Result<std::vector<Json>> operator()(const Ipv4Endpoint&, const std::atomic<bool>&) {
    std::lock_guard lock(mutex);
    times.push_back(clock->now());
    asked.notify_all();
    return std::vector<Json>{};
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The limit is five seconds of real time, so a worker that never searches fails the test
    // instead of hanging it.
    return asked.wait_for(lock, 5s, [&] { return times.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return times.size();
  }

  Clock* clock;
  std::mutex mutex;
  std::condition_variable asked;
  std::vector<Clock::TimePoint> times;
};

class UsbWorkerLoopTest : public ::testing::Test {
 protected:
  UsbWorkerOptions options() {
    UsbWorkerOptions options;
    options.clock = &clock;
    // The lambda refers to the fixture's searches, because its mutex makes that object impossible
    // to copy into the options.
    options.search = [this](const Ipv4Endpoint& target, const std::atomic<bool>& stop) {
      return searches(target, stop);
    };
    return options;
  }
  // Waits until the attempt is over and the worker has begun its next pass.
  void wait_for_the_next_pass(const RunningUsbPart& usb) {
    ASSERT_TRUE(usb.wait_for([](const Json& v) { return v.at("busy") == false; }));
    const long reads = clock.reads.load();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Running into the deadline is not reported here; it shows up in the caller's later checks.
    while (clock.reads.load() < reads + 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }

  TempFolder folder;
  CountingClock clock;
  // Keeps a pointer to clock, so clock has to be declared first.
  EmptySearches searches{clock};
};

TEST_F(UsbWorkerLoopTest, BacksOffBetweenAttemptsThatFindNothing) {
  RunningUsbPart usb(folder.path(), options());
  ASSERT_TRUE(searches.wait_for(1));
  wait_for_the_next_pass(usb);
  EXPECT_EQ(usb.view().at("status_error"), "Geen X32 gevonden op wifi. Kies Zoek X32 op wifi om opnieuw te zoeken");
  // The wait doubles after each empty search, and the fifth stops at 30 s where doubling would
  // give 32 s.
  const Clock::Duration delays[] = {2s, 4s, 8s, 16s, 30s, 30s};
  for (std::size_t i = 0; i < std::size(delays); ++i) {
    wait_for_the_next_pass(usb);
    clock.advance(delays[i] - 1ms);
    // Real time in which a search that comes too early would show up in the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(searches.count(), i + 1) << "early attempt " << i;
    clock.advance(1ms);
    ASSERT_TRUE(searches.wait_for(i + 2)) << "attempt " << i + 2;
  }
}

TEST_F(UsbWorkerLoopTest, ACommandHoldsTheNextSearchOffForEightSeconds) {
  RunningUsbPart usb(folder.path(), options());
  ASSERT_TRUE(searches.wait_for(1));
  wait_for_the_next_pass(usb);
  // "x32" is no IPv4 address, so the command fails, yet it still holds the search off.
  ASSERT_TRUE(queue_usb_command(usb.usb(), "usb_connect", Json{{"host", "x32"}}).ok());
  ASSERT_TRUE(usb.wait_for([](const Json& v) { return v.at("busy") == false && v.at("error") != ""; }));
  EXPECT_EQ(usb.view().at("error"), "Gebruik het IPv4-adres van de X32");
  wait_for_the_next_pass(usb);
  // Without the command the second search would have come after 2 s, so a count of 1 at 7.999 s
  // shows the hold.
  clock.advance(8s - 1ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(searches.count(), 1u);
  clock.advance(1ms);
  EXPECT_TRUE(searches.wait_for(2));
}

TEST_F(UsbWorkerLoopTest, EndsWhenEveryHandleIsGone) {
  UsbWorkerOptions held = options();
  testing::RecordedThreads threads;
  held.start_thread = threads.starter();
  UsbFlag done;
  {
    // The handle dies with this scope, before the recorded thread body runs; done is copied out to
    // outlive it.
    auto usb = load_usb_store(folder.path(), held);
    ASSERT_TRUE(usb.ok()) << usb.error();
    done = (*usb)->done;
  }
  threads.run(usb_worker_thread_name);
  EXPECT_TRUE(done->load());
}

}  // namespace
}  // namespace veltar
