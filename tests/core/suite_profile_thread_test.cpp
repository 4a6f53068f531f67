#include "core/src/recorder/suite_profile_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "network/src/profile/suite_profile.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/recorded_threads.h"
#include "tests/support/temp_folder.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

Profile band_profile(std::uint64_t revision) {
  return Profile{
      1, revision, "veltar", "anna", "0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7"};
}

TEST(StoreSuiteProfile, EachOutcomeReplacesTheLast) {
  GuardedRecorderState state;
  store_suite_profile(state, fail("Bandidentiteit ongeldig; niets vervangen"));
  EXPECT_TRUE(state.state.suite_profile.is_null());
  EXPECT_EQ(state.state.suite_profile_error, "Bandidentiteit ongeldig; niets vervangen");

  store_suite_profile(state, std::optional<Profile>(band_profile(4)));
  EXPECT_EQ(write_json(state.state.suite_profile),
            R"({"device_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","installation_id":)"
            R"("0f8fad5b-d9cb-469f-a165-70867728950e","member":"anna","namespace":"veltar","revision":4,"version":1})");
  EXPECT_EQ(state.state.suite_profile_error, "");

  store_suite_profile(state, fail("Vorige bandidentiteit niet leesbaar"));
  store_suite_profile(state, std::optional<Profile>{});
  EXPECT_TRUE(state.state.suite_profile.is_null());
  EXPECT_EQ(state.state.suite_profile_error, "");
}

// Sets the closing flag once the manual time reaches a given point; its
// waits take no real time.
class ClosingClock : public ManualClock {
 public:
  ClosingClock(ClosingFlag closing, Duration after) : closing_(std::move(closing)), close_at_(now() + after) {}
  void sleep_for(Duration duration) override {
    ++sleeps;
    ManualClock::sleep_for(duration);
    if (now() >= close_at_) closing_->store(true);
  }
  Duration real_wait_for(Duration) const override { return Duration::zero(); }
  int sleeps = 0;

 private:
  ClosingFlag closing_;
  TimePoint close_at_;
};

// A manual clock whose waits take all the real time they are given: only
// the closing can end them.
class WaitingClock : public ManualClock {
 public:
  Duration real_wait_for(Duration remaining) const override { return remaining; }
};

TEST(SuiteProfileThread, ReadsAtOnceThenEveryThirtySecondsAndNotAfterClosing) {
  auto state = make_shared_recorder_state({});
  auto closing = make_closing_flag();
  ClosingClock clock(closing, 75s);
  const auto start = clock.now();
  std::vector<Clock::Duration> reads;
  suite_profile_thread(
      state, closing,
      [&]() -> ProfileOutcome {
        reads.push_back(clock.now() - start);
        return std::optional<Profile>(band_profile(reads.size()));
      },
      clock);
  EXPECT_EQ(reads, (std::vector<Clock::Duration>{0s, 30s, 60s}));
  EXPECT_EQ(clock.sleeps, 3);  // one sleep up to each next read, none to look at the flag
  EXPECT_EQ(state->state.suite_profile.at("revision"), 3);
}

// The thread sleeps until its next read rather than looking at the flag each
// second: the closing wakes it, and it reads nothing more.
TEST(SuiteProfileThread, TheClosingEndsTheSleepBeforeTheNextRead) {
  auto state = make_shared_recorder_state({});
  auto closing = make_closing_flag();
  WaitingClock clock;
  std::atomic<int> reads{0};
  std::promise<void> first_read;
  std::thread thread([&] {
    suite_profile_thread(
        state, closing,
        [&]() -> ProfileOutcome {
          if (++reads == 1) first_read.set_value();
          return std::optional<Profile>{};
        },
        clock);
  });
  first_read.get_future().wait();
  closing->store(true);
  thread.join();
  EXPECT_EQ(reads, 1);
}

// A FIFO in place of the song-list app's profile is answered as an unreadable
// profile at once; the thread goes on, and reads the valid file that takes
// the FIFO's place at its next turn.
TEST(SuiteProfileThread, AFifoAsTheProfileNeitherHoldsNorEndsTheThread) {
  testing::TempFolder folder;
  const auto file = folder / "suite-profile.json";
  testing::make_fifo(file);
  auto state = make_shared_recorder_state({});
  auto closing = make_closing_flag();
  ClosingClock clock(closing, 45s);
  std::vector<std::string> errors;
  testing::beside_fifo(file, [&] {
    suite_profile_thread(
        state, closing,
        [&]() -> ProfileOutcome {
          auto outcome = read_suite_profile(folder.path());
          errors.push_back(outcome ? "" : outcome.error());
          if (errors.size() == 1) {
            std::filesystem::remove(file);
            testing::write_text_file(file, std::string(R"({"version":1,"revision":9,"namespace":"veltar","member":")") +
                                               std::string(build::band_members[0]) +
                                               R"(","installation_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                                               R"("device_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7"})");
          }
          return outcome;
        },
        clock);
  });
  EXPECT_EQ(errors, (std::vector<std::string>{"Bestaande bandidentiteit niet leesbaar; niets vervangen", ""}));
  EXPECT_EQ(state->state.suite_profile_error, "");
  EXPECT_EQ(state->state.suite_profile.value("revision", 0), 9);
}

TEST(SuiteProfileThread, ClosingBeforeTheFirstRunReadsNothing) {
  auto state = make_shared_recorder_state({});
  auto closing = make_closing_flag();
  closing->store(true);
  ManualClock clock;
  int reads = 0;
  suite_profile_thread(
      state, closing,
      [&]() -> ProfileOutcome {
        ++reads;
        return std::optional<Profile>{};
      },
      clock);
  EXPECT_EQ(reads, 0);
}

TEST(SuiteProfileThread, StartsUnderItsName) {
  testing::RecordedThreads threads;
  ManualClock clock;
  auto state = make_shared_recorder_state({});
  auto closing = make_closing_flag();
  ASSERT_TRUE(start_suite_profile(
                  state, closing, [] { return ProfileOutcome(fail("x")); }, clock, threads.starter())
                  .ok());
  EXPECT_EQ(threads.count("veltar-suite-profile"), 1u);
  closing->store(true);
  threads.run("veltar-suite-profile");  // ends at once: closing was set first
  EXPECT_EQ(state->state.suite_profile_error, "");
}

}  // namespace
}  // namespace veltar
