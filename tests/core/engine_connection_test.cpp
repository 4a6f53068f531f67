// The engine's view of the Recorder-script: the connection rule, the poll and
// heartbeat rhythm, REAPER closed after the evening, and the script's faults.
#include <gtest/gtest.h>

#include <string>

#include "base/uuid.h"
#include "core/src/engine/engine.h"
#include "tests/support/engine_harness.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::harness_client;
using testing::reaper_unreachable;
using testing::ReaperRoute;

// The engine reports this text in two situations: controller_time has stood still for three
// seconds, or it is not a number. In both a status did arrive, which sets them apart from
// reaper_unreachable. The tests compare the text literally.
constexpr const char* script_silent =
    "Reaper-script reageert niet. Controleer of er op de Mac een venster op bevestiging wacht";
// Expected in start_notice, with network_error empty, when REAPER reported itself closed and no
// command was pending.
constexpr const char* closed_notice =
    "Avond bewaard. Reaper is afgesloten. Je kunt Reaper opnieuw starten voor een nieuwe avond.";

// No status has been read yet when the fake stops listening, so the failure must show after one
// pass, without the three seconds a frozen controller_time is allowed, and remote must still be
// null. Once the fake listens again, time and passes alone restore the connection and clear the
// text; no command is needed.
TEST(EngineConnection, UnreachableAtStartIsReportedAtOnceAndGetsNoHeartbeat) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.reaper.set_listening(false));
  harness.pass();
  auto state = harness.state();
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(state.network_error, reaper_unreachable);
  EXPECT_TRUE(state.remote->is_null());

  ASSERT_TRUE(harness.reaper.set_listening(true));
  harness.advance_and_pass(1s, 5);
  EXPECT_TRUE(harness.state().connected);
  EXPECT_EQ(harness.state().network_error, "");
}

// The value 5 is first seen at 0 s. At 1 s and 2 s it still counts as a living script, at 3 s no
// longer, so exactly three seconds is already too long. A different value at 4 s reconnects in the
// pass that reads it.
TEST(EngineConnection, AControllerTimeThatStaysTheSameCountsForThreeSeconds) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.freeze_controller_time(true);
  harness.reaper.set_status_field("controller_time", 5);
  harness.pass();
  EXPECT_TRUE(harness.state().connected);
  // Integer 5 and float 5.0 must compare as the same number. If the change of JSON type counted as
  // a new value, the three seconds would start again at 1 s and the script would still pass for
  // connected at 3 s.
  harness.reaper.set_status_field("controller_time", 5.0);  // the same value as a float
  for (int second = 1; second <= 2; ++second) {
    harness.advance_and_pass(1s);
    EXPECT_TRUE(harness.state().connected) << second;
  }
  harness.advance_and_pass(1s);
  EXPECT_FALSE(harness.state().connected);
  EXPECT_EQ(harness.state().network_error, script_silent);

  // A step of a quarter is enough, so the comparison must not round to whole seconds.
  harness.reaper.set_status_field("controller_time", 5.25);
  harness.advance_and_pass(1s);
  EXPECT_TRUE(harness.state().connected);
  EXPECT_EQ(harness.state().network_error, "");
}

// A controller_time of the wrong type is refused at first sight, without the three seconds of
// patience that an unchanged number gets.
TEST(EngineConnection, AStatusWithoutANumericControllerTimeIsNotConnected) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.freeze_controller_time(true);
  harness.reaper.set_status_field("controller_time", "1000");
  harness.pass();
  EXPECT_FALSE(harness.state().connected);
  EXPECT_EQ(harness.state().network_error, script_silent);
  // The refused status is still published as it was received. A filled remote therefore doesn't
  // mean connected; code that needs a live script has to look at connected too.
  EXPECT_EQ(harness.state().remote->value("controller_time", ""), "1000");
}

// Both rhythms are checked one millisecond short and then on the mark. Polls fall at 0 ms and 1000
// ms; following then goes on, nothing happens at 1199 ms, and the third poll comes at 1200 ms.
TEST(EngineConnection, PollsEverySecondWhenIdleAndEvery200MillisecondsWhileFollowing) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.pass();
  harness.advance_and_pass(999ms);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), 1u);
  harness.advance_and_pass(1ms);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), 2u);

  // The shorter interval counts from the last poll, and switching on causes no extra poll: 199 ms
  // later the count is still two.
  harness.command(engine_command::Enable{true});
  harness.advance_and_pass(199ms);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), 2u);
  harness.advance_and_pass(1ms);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), 3u);
}

// Passes run every 100 ms, the last at 4.1 s. Heartbeats keep their own two-second rhythm beside
// the one-second poll, and the window has room for exactly two of them.
TEST(EngineConnection, HeartbeatsGoEveryTwoSecondsWhileConnected) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  for (int step = 0; step <= 41; ++step) {  // 0 to 4.1 s
    harness.pass();
    harness.advance(100ms);
  }
  // None in the first pass: the script's status was not yet known.
  const auto heartbeats = harness.reaper.heartbeats();
  // An ASSERT, because the lines below index the first two entries.
  ASSERT_EQ(heartbeats.size(), 2u);
  EXPECT_EQ(heartbeats[1].at - heartbeats[0].at, 2s);
  for (const auto& heartbeat : heartbeats) {
    ASSERT_TRUE(heartbeat.json.is_object());
    // The exact size makes an extra field fail as well as a missing one: client, session and tick
    // are the whole message.
    EXPECT_EQ(heartbeat.json.size(), 3u);
    EXPECT_EQ(heartbeat.json.value("client", ""), harness_client);
    EXPECT_EQ(heartbeat.json.value("session", ""), harness.engine().session_id());
    EXPECT_TRUE(is_canonical_uuid_v4(heartbeat.json.value("tick", "")));
  }
  // The session stays the same between heartbeats, but each tick must be new.
  EXPECT_NE(heartbeats[0].json["tick"], heartbeats[1].json["tick"]);
  // Polls at 0, 1, 2, 3 and 4 s: the heartbeats in between neither replace nor shift them.
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), 5u);
}

// Fifty passes cover 0 to 4.9 s, in which the idle rhythm would have polled five times. The check
// is on all requests, so a heartbeat would fail it too.
TEST(EngineConnection, WithOnlyTheUsbPartRecordingAndNothingPendingREAPERIsLeftAlone) {
  EngineHarness harness;
  harness.usb_mode = Mode::usb;
  ASSERT_TRUE(harness.start());
  for (int step = 0; step < 50; ++step) {
    harness.pass();
    harness.advance(100ms);
  }
  EXPECT_TRUE(harness.reaper.requests().empty());
}

// The two outcomes exclude each other: either reaper_closed with a notice and no network error, or
// a plain network error without a notice.
struct ClosedCase {
  const char* name;
  bool pending;
  bool reaper_closed;
  std::string network_error;
  std::string start_notice;
};

class EngineReaperClosedTest : public ::testing::TestWithParam<ClosedCase> {};

// The script says it is closed in one pass and the connection drops in the next. With nothing
// pending that is a normal end of the evening; with song_stop unanswered it stays an error,
// because the command's outcome is unknown.
TEST_P(EngineReaperClosedTest, ALostConnectionAfterTheEveningWasSaved) {
  const auto& c = GetParam();
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(std::nullopt);
  if (c.pending) {
    harness.change_state([](RecorderState& state) { state.busy = true; });
    harness.command(engine_command::ReaperCommand{"song_stop"});
  }
  // The closed status has to be read by a pass while the fake still listens. Without that pass the
  // engine would know nothing of the closing, and the drop would be an ordinary lost connection.
  harness.reaper.set_status_field("state", "closed");
  harness.reaper.set_status_field("reaper_closing", true);
  harness.pass();
  ASSERT_TRUE(harness.reaper.set_listening(false));
  harness.advance_and_pass(1s);
  const auto state = harness.state();
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(state.reaper_closed, c.reaper_closed);
  EXPECT_EQ(state.network_error, c.network_error);
  EXPECT_EQ(state.start_notice, c.start_notice);
  // Losing the connection keeps the last status, unlike a change of host, which empties remote.
  EXPECT_EQ(state.remote->value("state", ""), "closed");

  // REAPER started again by hand: a readable status clears the closed state
  // and its notice, so a later wifi drop is reported as what it is.
  harness.reaper.set_status(testing::FakeReaper::default_status());
  harness.reaper.set_status_field("state", "recording");
  ASSERT_TRUE(harness.reaper.set_listening(true));
  harness.advance_and_pass(1s);
  EXPECT_FALSE(harness.state().reaper_closed);
  EXPECT_EQ(harness.state().start_notice, "");
  // The same drop a second time, now after a status of "recording". It must read as unreachable in
  // both cases, which shows that the earlier closing was really forgotten.
  ASSERT_TRUE(harness.reaper.set_listening(false));
  harness.advance_and_pass(1s);
  const auto dropped = harness.state();
  EXPECT_FALSE(dropped.reaper_closed);
  EXPECT_EQ(dropped.network_error, reaper_unreachable);
  EXPECT_EQ(dropped.start_notice, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineReaperClosedTest,
                         ::testing::Values(ClosedCase{"nothing_in_flight", false, true, "", closed_notice},
                                           ClosedCase{"command_pending", true, false, reaper_unreachable, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// One status field is set to one value while following is on; following_after says whether
// following survives it. A mode of nullopt stands for no USB part.
struct FaultCase {
  const char* name;
  std::optional<Mode> mode;
  const char* key;
  Json value;
  bool following_after;
};

class EngineScriptFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The fault arrives with the next 200 ms poll and must take effect in that same pass, in the state
// and in what the USB side was last told.
TEST_P(EngineScriptFaultTest, SwitchesFollowingOffOnlyWhenREAPERAloneRecords) {
  const auto& c = GetParam();
  EngineHarness harness;
  harness.usb_mode = c.mode;
  ASSERT_TRUE(harness.start());
  harness.command(engine_command::Enable{true});
  harness.pass();
  ASSERT_TRUE(harness.state().enabled);
  // A closing script also reports "closed". Setting it for the false value too shows that the
  // state alone doesn't switch following off.
  if (std::string(c.key) == "reaper_closing") harness.reaper.set_status_field("state", "closed");
  harness.reaper.set_status_field(c.key, c.value);
  harness.advance_and_pass(200ms);
  EXPECT_EQ(harness.state().enabled, c.following_after);
  EXPECT_EQ(harness.usb.follows.back(), c.following_after);

  // Off means off for the titles as well: the poll drops to the idle rhythm.
  const auto polls = harness.reaper.count(ReaperRoute::status);
  harness.advance_and_pass(200ms);
  // While following, another 200 ms brings one more poll. Once off, only 200 ms of the idle second
  // have passed, so the count stays the same.
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), polls + (c.following_after ? 1 : 0));
}

// With Mode::both the USB part goes on recording, so REAPER's faults leave following on. Only the
// boolean true counts as an audio fault; the text "true" changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Faults, EngineScriptFaultTest,
    ::testing::Values(FaultCase{"audio_fault_without_usb_part", std::nullopt, "audio_fault", true, false},
                      FaultCase{"audio_fault_reaper", Mode::reaper, "audio_fault", true, false},
                      FaultCase{"audio_fault_both", Mode::both, "audio_fault", true, true},
                      FaultCase{"no_project_reaper", Mode::reaper, "project_available", false, false},
                      FaultCase{"no_project_both", Mode::both, "project_available", false, true},
                      FaultCase{"closing_reaper", Mode::reaper, "reaper_closing", true, false},
                      FaultCase{"closed_not_closing", Mode::reaper, "reaper_closing", false, true},
                      FaultCase{"audio_fault_as_text", Mode::reaper, "audio_fault", "true", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The error line may belong to a command still waiting for its answer, so a lost project wipes it
// only when nothing is pending.
TEST(EngineConnection, ALostProjectClearsTheErrorOnlyWithNothingPending) {
  for (const bool pending : {false, true}) {
    EngineHarness harness;
    ASSERT_TRUE(harness.start());
    harness.reaper.acknowledge_after(std::nullopt);
    // This pass reads the project as available. Without it there would be no change from true to
    // false to react to.
    harness.pass();
    if (pending) {
      harness.command(engine_command::ReaperCommand{"song_stop"});
      harness.advance_and_pass(200ms);
    }
    harness.change_state([](RecorderState& state) { state.error = "Opname mislukt"; });
    harness.reaper.set_status_field("project_available", false);
    harness.advance_and_pass(1s);
    EXPECT_EQ(harness.state().error, pending ? "Opname mislukt" : "") << pending;

    // Only the change from true to false clears it.
    harness.change_state([](RecorderState& state) { state.error = "Opname mislukt"; });
    harness.advance_and_pass(1s);
    EXPECT_EQ(harness.state().error, "Opname mislukt") << pending;
  }
}

}  // namespace
}  // namespace veltar
