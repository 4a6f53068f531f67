/*
 * The worker's steps are called here one at a time on the test's own thread, so each outcome can
 * be checked before the next step runs. A command passes through the real intake into the inbox,
 * is taken out by next_command and handed to run_command_step; songs, polls, attempts and closing
 * are called directly. The steps share the worker record, the timers and the published view, and
 * most checks compare these three. Starting and stopping a take are replaced by stubs that log the
 * call and can be told to fail.
 */
#include "core/src/usb/usb_worker_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_connection_attempt.h"
#include "core/src/usb/usb_intake.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_tape.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixer;
using testing::FakeTapeStatus;
using testing::TempFolder;
using testing::UsbTestParts;

struct DelayCase {
  bool succeeded;
  std::uint32_t failures;
  Clock::Duration delay;
};

TEST(AttemptDelay, BacksOffAfterFailuresUpToThirtySeconds) {
  // After n failures the delay is 2^n seconds, so 4 failures give 16 s, while 5 would give 32 s
  // and is held at 30 s. The last case is the largest 32-bit count, which must reach the same
  // limit without overflowing on the way. A success gives 1 s.
  const DelayCase cases[] = {{true, 0, 1s},   {false, 1, 2s},  {false, 2, 4s},  {false, 3, 8s},
                             {false, 4, 16s}, {false, 5, 30s}, {false, 6, 30s}, {false, 4294967295u, 30s}};
  for (const auto& c : cases) EXPECT_EQ(attempt_delay(c.succeeded, c.failures), c.delay) << c.failures;
}

// A worker record on a fake mixer; the test runs its steps one by one, with
// recording steps that only note what they were asked.
struct WorkerOnFakeMixer {
  WorkerOnFakeMixer() {
    // connect() passes only an address, so the fake mixer's port has to be set beforehand.
    parts.use_mixer_port(mixer.endpoint().port);
    parts.worker.search = [this](const Ipv4Endpoint&, const std::atomic<bool>&) -> Result<std::vector<Json>> {
      ++searches;
      return std::vector<Json>{};
    };
    parts.worker.take_steps.stop_owned = [this](UsbWorker& w) -> Status {
      // Logged before the failure check, so calls also shows attempts that failed.
      calls.push_back("stop");
      if (!stop_failure.empty()) return fail(stop_failure);
      // Only a stop that succeeds gives up ownership; after a failure the worker still owns the
      // take.
      w.owned = false;
      return success();
    };
    parts.worker.take_steps.start_recording = [this](UsbWorker& w, const std::string& title) -> Status {
      calls.push_back("start " + title);
      if (!start_failure.empty()) return fail(start_failure);
      w.owned = true;
      w.take_title = title;
      return success();
    };
  }

  // Kept apart from the constructor because some tests need a worker that has no link.
  void connect() { ASSERT_TRUE(connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt).ok()); }

  void queue(const char* name, Json arguments = Json::object()) {
    // The command stays in the inbox until next_command takes it, which lets a test run other
    // steps while it waits.
    ASSERT_TRUE(queue_usb_command(*parts.handle, name, std::move(arguments)).ok());
  }
  usb_message::Command next_command() {
    auto message = parts.inbox->try_receive();
    EXPECT_TRUE(message.has_value());
    // std::get throws if the message is of another kind, so a command must be the next thing in
    // the inbox.
    return std::get<usb_message::Command>(*message);
  }

  FakeMixer mixer;
  TempFolder folder;
  ManualClock clock;
  // Built from the folder and the clock, which therefore have to be declared above it.
  UsbTestParts parts{folder.path(), clock};
  // In order: the next attempt, the last poll and the failure count. An attempt is thus due at
  // once, and both times stay at this moment until a step changes them.
  UsbWorkerTimers timers{clock.now(), clock.now(), 0};
  int searches = 0;
  std::vector<std::string> calls;
  std::string start_failure;
  // Text set here makes the stop stub fail with that text; start_failure does the same for the
  // start stub.
  std::string stop_failure;
};

class WorkerStepsTest : public ::testing::Test, public WorkerOnFakeMixer {};

// A command queued before the worker begins a search of its own stays
// marked busy after that search, so a second command is still refused.
// A manual clock whose real waits are as long as asked, as the real clock's are.
class WholeWaitClock : public ManualClock {
 public:
  Duration real_wait_for(Duration remaining) const override { return remaining; }
};

// Between messages the worker sleeps until its next attempt or status poll,
// never longer than a second, instead of waking every few milliseconds.
TEST_F(WorkerStepsTest, TheMessageWaitLastsUntilTheNextAttemptOrPoll) {
  struct Case {
    const char* name;
    bool linked;
    Clock::Duration next_attempt_in;
    Clock::Duration polled_ago;
    Clock::Duration wait;
  };
  // The earliest due moment wins, with one second as the upper limit: an attempt 5 s away gives 1
  // s, one 300 ms away gives 300 ms. There is no lower limit, so overdue work gives a negative
  // wait. In the last case the poll was due 701 ms after one made 1000 ms ago, which gives -299 ms
  // and beats the attempt at 300 ms.
  const Case cases[] = {
      {"attempt_far", false, 5s, 0s, 1s},
      {"attempt_soon", false, 300ms, 0s, 300ms},
      {"attempt_overdue", false, -2s, 0s, -2s},
      {"linked_just_polled", true, 5s, 0s, 701ms},  // due once more than 0.7 s have passed
      {"linked_poll_overdue", true, 300ms, 1s, -299ms},
  };
  connect();
  WholeWaitClock whole;
  parts.worker.clock = &whole;
  std::optional<MixerLink> link = std::move(parts.worker.link);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linked) {
      parts.worker.link = std::move(link);
    } else if (parts.worker.link) {
      link = std::move(parts.worker.link);
      // An optional that has been moved from still counts as holding a value; the reset is what
      // makes the worker unlinked.
      parts.worker.link.reset();
    }
    const UsbWorkerTimers at{whole.now() + c.next_attempt_in, whole.now() - c.polled_ago, 0};
    EXPECT_EQ(usb_message_wait(parts.worker, at), c.wait);
  }
}

TEST_F(WorkerStepsTest, TheEndOfASearchLeavesACommandThatWaitsBusy) {
  queue("usb_mode", {{"mode", "both"}});
  // The command is still in the inbox while this search runs. If the end of the search cleared
  // busy, the intake would accept a second command on top of the waiting one.
  run_attempt_step(parts.worker, timers);
  EXPECT_EQ(searches, 1);
  usb::View view = parts.view();
  EXPECT_FALSE(view.searching);
  EXPECT_TRUE(view.busy);
  const auto second = queue_usb_command(*parts.handle, "usb_find", Json::object());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Wacht op de vorige USB-opdracht");

  // Only carrying out the waiting command clears busy, after which the intake accepts usb_find.
  run_command_step(parts.worker, timers, next_command());
  view = parts.view();
  EXPECT_FALSE(view.busy);
  EXPECT_EQ(view.mode, Mode::both);
  EXPECT_TRUE(queue_usb_command(*parts.handle, "usb_find", Json::object()).ok());
}

TEST_F(WorkerStepsTest, TheEndOfASongLeavesACommandThatWaitsBusy) {
  connect();
  parts.worker.settings.mode = Mode::usb;
  parts.worker.titles.following = true;
  // Following is kept in two places, this flag on the handle and titles.following in the worker.
  // Both must be on before a song starts a take.
  parts.handle->follow->store(true);
  // The first song seen starts nothing and only gives the next one something to differ from, which
  // is why calls holds just "start Twee" below.
  run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", 1, "Een", 1, 60}, clock.now()});
  // Queued between the two songs, so it is waiting while the second one starts its take.
  queue("usb_mode", {{"mode", "both"}});
  run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", 2, "Twee", 2, 60}, clock.now()});
  EXPECT_EQ(calls, std::vector<std::string>{"start Twee"});
  EXPECT_TRUE(parts.view().busy);
  run_command_step(parts.worker, timers, next_command());
  EXPECT_FALSE(parts.view().busy);
}

TEST_F(WorkerStepsTest, AFailedCommandReportsAndSwitchesFollowingOff) {
  parts.worker.titles.following = true;
  parts.handle->follow->store(true);
  // The mode is compared with case: "USB" is refused, while "usb" further down is accepted.
  queue("usb_mode", {{"mode", "USB"}});
  run_command_step(parts.worker, timers, next_command());
  usb::View view = parts.view();
  EXPECT_EQ(view.error, "Ongeldige opnamekeuze");
  EXPECT_FALSE(view.busy);
  // A failed command switches off both the worker's own setting and the flag on the handle.
  EXPECT_FALSE(parts.worker.titles.following);
  EXPECT_FALSE(parts.handle->follow->load());

  queue("usb_mode", {{"mode", "usb"}});
  run_command_step(parts.worker, timers, next_command());
  // The next command that succeeds clears the error of the one before.
  EXPECT_EQ(parts.view().error, "");
}

// Switching following on again answers the error that asked for it; off leaves it.
TEST_F(WorkerStepsTest, SwitchingFollowingOnAgainClearsTheErrorThatAskedForIt) {
  connect();
  // Put straight into the view, so that nothing but the switch itself can clear it.
  parts.change([](usb::View& view) { view.error = "USB-opname niet gestart: x"; });
  take_following_switch(parts.worker, false);
  EXPECT_EQ(parts.view().error, "USB-opname niet gestart: x");
  take_following_switch(parts.worker, true);
  EXPECT_EQ(parts.view().error, "");
  EXPECT_TRUE(parts.worker.titles.following);
}

TEST_F(WorkerStepsTest, TheConnectionCommandsHoldTheSearchOffForEightSeconds) {
  const auto taken = clock.now();
  // Moves now away from the starting time, so that a timer left alone can be told from one that
  // was set again.
  clock.advance(5s);
  queue("usb_mode", {{"mode", "usb"}});
  run_command_step(parts.worker, timers, next_command());
  // Changing the mode leaves the planned attempt where it was and renews only the poll time;
  // usb_connect below moves the attempt to 8 s from now.
  EXPECT_EQ(timers.next_attempt, taken);
  EXPECT_EQ(timers.last_poll, clock.now());
  queue("usb_connect", {{"host", "127.0.0.1"}});
  run_command_step(parts.worker, timers, next_command());
  EXPECT_EQ(timers.next_attempt, clock.now() + 8s);
  EXPECT_TRUE(parts.view().connected);
}

TEST_F(WorkerStepsTest, ALinkThatStopsAnsweringAfterACommandIsDropped) {
  connect();
  parts.worker.titles.following = true;
  parts.handle->follow->store(true);
  // Silenced only after connecting, so the link exists and it is the status read following the
  // command that fails.
  mixer.set_silent(true);
  queue("usb_mode", {{"mode", "usb"}});
  run_command_step(parts.worker, timers, next_command());
  EXPECT_FALSE(parts.worker.link.has_value());
  const usb::View view = parts.view();
  EXPECT_FALSE(view.connected);
  EXPECT_TRUE(view.reconnecting);
  EXPECT_EQ(view.status_error,
            "Geen antwoord van de X32 op /-stat/usbmounted na 3 leespogingen. Controleer de verbinding met de mixer");
  // The mode change itself succeeded, so the lost link is reported in status_error and the
  // command's own error stays empty.
  EXPECT_EQ(view.error, "");
  EXPECT_FALSE(parts.handle->follow->load());
}

struct SongCase {
  const char* name;
  // Runs after the first song and before the second, to change the one condition the case is
  // about.
  std::function<void(WorkerOnFakeMixer&, UsbTestParts&)> before;
  // How long before the current time the second song is said to have arrived.
  Clock::Duration age = 0s;
  std::vector<std::string> calls;
  std::string error = "";
  bool switched_off = false;  // both following switches; else they stay as they were
};

class SongStepCase : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongStepCase, StartsATakeOnlyForANewFollowedSong) {
  const auto& c = GetParam();
  WorkerOnFakeMixer t;
  t.connect();
  UsbWorker& worker = t.parts.worker;
  worker.settings.mode = Mode::both;
  worker.titles.following = true;
  t.parts.handle->follow->store(true);
  // Sets the starting point; the cases are judged on the second song.
  run_song_step(worker, t.timers, {Song{"veltar-recorder-1", "s", 1, "Een", 1, 60}, t.clock.now()});
  if (c.before) c.before(t, t.parts);
  // Read after the case's own change, so a case that switches one of them off expects it to stay
  // off, and the others expect no change unless switched_off is set.
  const bool flag_before = t.parts.handle->follow->load();
  const bool filter_before = worker.titles.following;
  t.clock.advance(1s);
  // A song aged 1999 ms still starts a take and one aged 2 s does not, so the limit itself is
  // already too old. At 1999 ms the arrival even lies 999 ms before that of the first song, and
  // the song still counts as new.
  const auto arrival = t.clock.now() - c.age;
  run_song_step(worker, t.timers, {Song{"veltar-recorder-1", "s", 2, "Twee", 2, 60}, arrival});
  EXPECT_EQ(t.calls, c.calls);
  const usb::View view = t.parts.view();
  EXPECT_EQ(view.error, c.error);
  EXPECT_EQ(t.parts.handle->follow->load(), flag_before && !c.switched_off);
  EXPECT_EQ(worker.titles.following, filter_before && !c.switched_off);
  EXPECT_FALSE(view.busy);
  // Has to hold however the step ends, also when a failed stop leaves the worker owning the old
  // take.
  EXPECT_EQ(view.owned, worker.owned);
  EXPECT_TRUE(view.connected);
}

void leader_keeps_the_stick(UsbTestParts& p) {
  // The source belongs to the shared handle and is changed only under its mutex. With this choice
  // in place, the second song leaves the stick alone and reports no error.
  std::lock_guard lock(p.handle->sample_source->mutex);
  p.handle->sample_source->source.choice = Choice{
      1, "band:main", Leader{1, "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c", 1, 0, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
      1, "usb",       "Samples"};
}

// The end of each error about a take that did not start. It asks the user to switch following on
// again, because such a failure has just switched it off.
const char* const not_started = ". Zet Opnemen volgt korbelt opnieuw aan wanneer Recorder klaar is";

// The cases fall into two groups. A song that is too old, not followed or not meant for the stick
// is passed over in silence and following stays as it was. A take that was wanted but could not be
// started gives an error and switches following off in both places.
INSTANTIATE_TEST_SUITE_P(
    Songs, SongStepCase,
    ::testing::Values(
        SongCase{.name = "takes_the_new_song", .before = nullptr, .calls = {"start Twee"}},
        SongCase{.name = "one_whole_second_old", .before = nullptr, .age = 1999ms, .calls = {"start Twee"}},
        SongCase{.name = "two_seconds_old", .before = nullptr, .age = 2s, .calls = {}},
        SongCase{.name = "following_flag_off",
                 .before = [](auto&, UsbTestParts& p) { p.handle->follow->store(false); },
                 .calls = {}},
        SongCase{.name = "target_reaper",
                 .before = [](auto&, UsbTestParts& p) { p.worker.settings.mode = Mode::reaper; },
                 .calls = {}},
        SongCase{.name = "leader_keeps_the_stick",
                 .before = [](auto&, UsbTestParts& p) { leader_keeps_the_stick(p); },
                 .calls = {}},
        SongCase{.name = "filter_not_following",
                 .before = [](auto&, UsbTestParts& p) { p.worker.titles.following = false; },
                 .calls = {}},
        SongCase{.name = "stops_the_owned_take_first",
                 .before = [](auto&, UsbTestParts& p) { p.worker.owned = true; },
                 .calls = {"stop", "start Twee"}},
        SongCase{.name = "not_while_listening",
                 .before =
                     [](auto&, UsbTestParts& p) {
                       p.worker.owned = true;
                       // Listening is checked before anything is stopped, so calls stays empty
                       // although the worker owns a take.
                       p.worker.listening = true;
                     },
                 .calls = {},
                 .error = std::string("USB-opname niet gestart: Stop eerst het terugluisteren") + not_started,
                 .switched_off = true},
        SongCase{.name = "stop_fails",
                 .before =
                     [](WorkerOnFakeMixer& t, UsbTestParts& p) {
                       // Without an owned take the stop would not be called at all. When it fails,
                       // the new take is not started either, so calls ends at "stop".
                       p.worker.owned = true;
                       t.stop_failure = "X32 heeft niet gestopt";
                     },
                 .calls = {"stop"},
                 .error = std::string("USB-opname niet gestart: X32 heeft niet gestopt") + not_started,
                 .switched_off = true},
        SongCase{.name = "start_fails",
                 .before = [](WorkerOnFakeMixer& t, auto&) { t.start_failure = "Geen USB-stick in de X32"; },
                 .calls = {"start Twee"},
                 .error = std::string("USB-opname niet gestart: Geen USB-stick in de X32") + not_started,
                 .switched_off = true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerStepsTest, WithoutRecordingStepsSongsChangeNothing) {
  connect();
  // Removes the stubs that the constructor installed.
  parts.worker.take_steps = {};
  parts.worker.settings.mode = Mode::usb;
  parts.worker.titles.following = true;
  parts.handle->follow->store(true);
  // Traffic from connecting must not count; after this, anything received comes from the songs.
  mixer.clear_log();
  run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", 1, "Een", 1, 60}, clock.now()});
  run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", 2, "Twee", 2, 60}, clock.now()});
  EXPECT_TRUE(mixer.received().empty());
  EXPECT_FALSE(parts.view().busy);
}

TEST_F(WorkerStepsTest, ASongStepThatLosesTheMixerRetriesASecondLater) {
  parts.worker.settings.mode = Mode::usb;
  parts.worker.titles.following = true;
  parts.handle->follow->store(true);
  // There is no connect() in this test, so the second song finds no link. Four failures would mean
  // a 16 s delay; the step sets the count to 0 and plans the attempt 1 s ahead instead.
  timers.failures = 4;
  run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", 1, "Een", 1, 60}, clock.now()});
  run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", 2, "Twee", 2, 60}, clock.now()});
  EXPECT_EQ(timers.next_attempt, clock.now() + 1s);
  EXPECT_EQ(timers.failures, 0u);
  EXPECT_TRUE(parts.view().reconnecting);
  EXPECT_EQ(parts.view().status_error, "Verbind eerst met de X32");
}

TEST_F(WorkerStepsTest, APeriodicPollFinishesAnOwnedTakeThatTheMixerEnded) {
  connect();
  parts.worker.owned = true;
  // With this status the take is still going, so the poll must leave it alone; the status set
  // below is the one that makes the worker finish it.
  set_tape_status(mixer, FakeTapeStatus{1, 4, "/R_001.wav", 10, 100});
  run_periodic_poll(parts.worker, timers);
  EXPECT_TRUE(calls.empty());
  set_tape_status(mixer, FakeTapeStatus{1, 0, "/R_001.wav", 0, 100});
  clock.advance(1s);
  run_periodic_poll(parts.worker, timers);
  EXPECT_EQ(calls, std::vector<std::string>{"stop"});
  EXPECT_EQ(timers.last_poll, clock.now());

  // The stub cleared ownership when it succeeded, so it is set again for a poll whose stop fails.
  // That failure must reach the view.
  parts.worker.owned = true;
  stop_failure = "Herstel niet bevestigd";
  run_periodic_poll(parts.worker, timers);
  EXPECT_EQ(parts.view().error, "Herstel niet bevestigd");
}

TEST_F(WorkerStepsTest, APeriodicPollThatFailsDropsTheLinkAndRetriesASecondLater) {
  connect();
  // The journal outlives the lost link. Ownership is dropped without a stop being called, and the
  // view reports recovery instead.
  parts.worker.journal = Journal{1, "id", "record", "", {}, {}};
  parts.worker.owned = true;
  parts.handle->follow->store(true);
  // Three failures would give 8 s; a lost link starts over with a count of 0 and a retry after 1
  // s.
  timers.failures = 3;
  mixer.set_silent(true);
  clock.advance(2s);
  run_periodic_poll(parts.worker, timers);
  EXPECT_FALSE(parts.worker.link.has_value());
  EXPECT_FALSE(parts.worker.owned);
  EXPECT_EQ(timers.next_attempt, clock.now() + 1s);
  EXPECT_EQ(timers.failures, 0u);
  const usb::View view = parts.view();
  EXPECT_FALSE(view.connected);
  EXPECT_FALSE(view.owned);
  EXPECT_TRUE(view.recovery);
  EXPECT_TRUE(view.reconnecting);
  EXPECT_FALSE(parts.handle->follow->load());
  EXPECT_TRUE(calls.empty());
}

TEST_F(WorkerStepsTest, ClosingStopsOnlyWhatTheWorkerOwns) {
  parts.worker.journal = Journal{1, "id", "record", "", {}, {}};
  // A journal alone is no reason to stop anything; only ownership is.
  run_closing_step(parts.worker);
  EXPECT_TRUE(calls.empty());
  parts.worker.owned = true;
  stop_failure = "X32-opdracht niet bevestigd";
  run_closing_step(parts.worker);
  EXPECT_EQ(calls, std::vector<std::string>{"stop"});
  // A stop that fails during closing is still shown in the view.
  EXPECT_EQ(parts.view().error, "X32-opdracht niet bevestigd");
}

}  // namespace
}  // namespace veltar
