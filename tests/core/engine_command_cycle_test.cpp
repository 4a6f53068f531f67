// The engine's command cycle against the fake REAPER, on a manual clock:
// numbering, sending once, acknowledgement and its deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "base/uuid.h"
#include "core/src/engine/engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/failing_file_ops.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::harness_client;
using testing::reaper_unreachable;
using testing::ReaperRoute;

constexpr const char* no_ack = "Geen opdrachtbevestiging; niet opnieuw verstuurd. Controleer Reaper";

// The page's side of a REAPER command: busy first, then the engine's message.
void page_command(EngineHarness& harness, const char* name) {
  // The flag goes up before the engine can handle the command; set afterwards, it could overwrite
  // the engine's own clearing of it.
  harness.change_state([](RecorderState& state) { state.busy = true; });
  harness.command(engine_command::ReaperCommand{name});
}

// Started, with the page's "prepare_night" sent and never acknowledged.
bool start_awaiting_acknowledgement(EngineHarness& harness) {
  if (!harness.start()) return false;
  // Has to be set before the pass, since the pass that sends the command also reads the status and
  // could find an acknowledgement there.
  harness.reaper.acknowledge_after(std::nullopt);
  page_command(harness, "prepare_night");
  harness.pass();
  return true;
}

TEST(EngineCommandCycle, PrepareNightTakesTheNextNumberSavesItFirstAndIsAcknowledged) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(Clock::Duration::zero(), "Projectmap bijna vol");
  // Stays 0 when no command arrives or no number is saved, so the later comparison with 8 fails in
  // both cases.
  std::atomic<std::uint64_t> saved_when_sent{0};
  harness.reaper.set_request_observer([&](const testing::FakeReaperRequest& request) {
    if (request.route == ReaperRoute::command) saved_when_sent = harness.saved_next_seq().value_or(0);
  });

  page_command(harness, "prepare_night");
  harness.pass();

  const auto commands = harness.reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  // Compares the whole text, so an extra or missing field fails too. Json writes its keys sorted,
  // which gives the order action, client, seq, session.
  EXPECT_EQ(commands[0].value, write_json(Json{{"action", "prepare_night"},
                                               {"client", harness_client},
                                               {"seq", 7},
                                               {"session", harness.engine().session_id()}}));
  // Seen at the moment command 7 arrived: the file already named 8 as the next number, so the save
  // came before the send.
  EXPECT_EQ(saved_when_sent.load(), 8u);
  EXPECT_EQ(harness.saved_next_seq(), 8u);
  EXPECT_TRUE(is_canonical_uuid_v4(harness.engine().session_id()));

  // The status read right after the command carries the acknowledgement.
  const auto state = harness.state();
  EXPECT_TRUE(state.connected);
  EXPECT_FALSE(state.busy);
  EXPECT_FALSE(state.uncertain);
  EXPECT_EQ(state.error, "Projectmap bijna vol");
  EXPECT_EQ(state.remote->value("seq", 0), 7);
}

// An acknowledgement counts only when client, number and a live script all agree. Each of the
// first three rows breaks one of the two fields; the last has both right and fails only because
// the script's time stands still. The fields are Json so that a row can give a wrong type, such as
// "7" for 7.
struct ForeignAckCase {
  const char* name;
  Json client;
  Json seq;
  bool stale;  // controller_time has not moved for 3 s
};

class EngineForeignAckTest : public ::testing::TestWithParam<ForeignAckCase> {};

TEST_P(EngineForeignAckTest, IsNotTaken) {
  const auto& c = GetParam();
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(std::nullopt);
  harness.pass();
  if (c.stale) {
    harness.reaper.freeze_controller_time(true);
    harness.pass();  // the frozen value is seen once
    // No pass runs during these 3 s, so the next one finds the same controller time it read before
    // the wait.
    harness.advance(3s);
  }
  page_command(harness, "song_stop");
  // Set between queuing the command and the pass, so the status read straight after sending
  // already carries the foreign values.
  harness.reaper.set_status_field("client", c.client);
  harness.reaper.set_status_field("seq", c.seq);
  harness.pass();
  // The command goes out in each row, also to the stale script; what is withheld is belief in its
  // acknowledgement, so busy stays up.
  ASSERT_EQ(harness.reaper.commands().size(), 1u);
  EXPECT_TRUE(harness.state().busy);
  EXPECT_EQ(harness.state().connected, !c.stale);

  // The same status from a live script with our own client and number counts.
  harness.reaper.freeze_controller_time(false);
  harness.script_acknowledges(7);
  harness.advance_and_pass(200ms);
  EXPECT_FALSE(harness.state().busy);
}

INSTANTIATE_TEST_SUITE_P(Statuses, EngineForeignAckTest,
                         ::testing::Values(ForeignAckCase{"other_client", "0f8fad5b-d9cb-469f-a165-70867728950e", 7,
                                                          false},
                                           ForeignAckCase{"seq_as_text", harness_client, "7", false},
                                           ForeignAckCase{"older_seq", harness_client, 6, false},
                                           ForeignAckCase{"stale_script", harness_client, 7, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineCommandCycle, WithoutAcknowledgementTheUserIsToldAfter15SecondsAndNothingIsResent) {
  EngineHarness harness;
  ASSERT_TRUE(start_awaiting_acknowledgement(harness));
  // 75 steps of 200 ms make 15,000 ms. The deadline has to be passed, not just reached, so the
  // extra millisecond below is what triggers the message.
  harness.advance_and_pass(200ms, 75);  // exactly 15 s: not yet
  EXPECT_TRUE(harness.state().busy);
  EXPECT_EQ(harness.state().error, "");

  harness.advance_and_pass(1ms);
  auto state = harness.state();
  // Giving up frees the page for a new command, while uncertain records that nobody knows whether
  // the old one was carried out.
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(state.uncertain);
  EXPECT_EQ(state.error, no_ack);

  harness.advance(4s);
  harness.passes(3);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 1u);

  // 20 s after sending the script answers after all; that still counts.
  harness.script_acknowledges(7);
  // The script's own error text travels with the late acknowledgement and replaces the message
  // about the missing one.
  harness.reaper.set_status_field("last_error", "Opname liep al");
  harness.advance_and_pass(1s);
  state = harness.state();
  EXPECT_FALSE(state.uncertain);
  EXPECT_EQ(state.error, "Opname liep al");
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 1u);
}

// Command 7 times out and command 8 takes its place. From then on a status naming 7 no longer
// clears busy; only 8 does. Otherwise the page would take the answer to the old command for that
// to the new one.
TEST(EngineCommandCycle, ALateAcknowledgementNoLongerCountsOnceTheNextCommandIsSent) {
  EngineHarness harness;
  ASSERT_TRUE(start_awaiting_acknowledgement(harness));
  // One millisecond past the deadline, because a command given while 7 is still awaited would be
  // dropped instead of sent.
  harness.advance_and_pass(15001ms);
  page_command(harness, "song_stop");
  harness.pass();
  harness.script_acknowledges(7);
  harness.advance_and_pass(200ms);
  EXPECT_TRUE(harness.state().busy);
  harness.reaper.set_status_field("seq", 8);
  harness.advance_and_pass(200ms);
  EXPECT_FALSE(harness.state().busy);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 2u);
}

TEST(EngineCommandCycle, AFailedSendIsNeverRepeatedAndItsAcknowledgementIsStillAwaited) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.pass();
  // Only the command route fails; the status route goes on answering, so the engine can still
  // learn whether the command arrived.
  harness.reaper.set_answer_fault(testing::ReaperAnswerFault::not_found, ReaperRoute::command);
  // The count so far is also the index of the next request, so `before` points at the command and
  // `before + 1` at the status read after it.
  const auto before = harness.reaper.requests().size();
  page_command(harness, "close_night");
  harness.pass();

  auto state = harness.state();
  // Unlike after the deadline, busy and uncertain are both up here: the send failed, but that does
  // not prove the script never got the command, so the engine keeps waiting.
  EXPECT_TRUE(state.busy);
  EXPECT_TRUE(state.uncertain);
  EXPECT_EQ(state.error,
            std::string(reaper_unreachable) + ". Bevestiging wordt nagevraagd; opdracht niet opnieuw verstuurd");
  // The status is asked for at once, in the same pass, after the command.
  const auto requests = harness.reaper.requests();
  ASSERT_GE(requests.size(), before + 2);
  EXPECT_EQ(requests[before].route, ReaperRoute::command);
  EXPECT_EQ(requests[before + 1].route, ReaperRoute::status);
  EXPECT_EQ(harness.saved_next_seq(), 8u);

  // Ten more passes over 2 s give the engine every chance to resend; the count must stay at one.
  harness.advance_and_pass(200ms, 10);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 1u);
  harness.script_acknowledges(7);
  harness.advance_and_pass(200ms);
  state = harness.state();
  EXPECT_FALSE(state.busy);
  EXPECT_FALSE(state.uncertain);
  EXPECT_EQ(state.error, "");
}

// A number is used up once it has been handed out, even if saving fails. The first command takes 7
// and is not sent, the file still says 7, and the next command goes out as 8 with 9 saved.
TEST(EngineCommandCycle, ANumberThatCannotBeSavedIsNotSentAndNotGivenAgain) {
  testing::FailingFileOps failing{testing::FileStep::create_tmp};
  EngineHarness harness;
  harness.file_ops = &failing;
  ASSERT_TRUE(harness.start());
  page_command(harness, "prepare_night");
  harness.pass();
  auto state = harness.state();
  EXPECT_FALSE(state.busy);
  EXPECT_EQ(state.error, "create failed");
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 0u);
  EXPECT_EQ(harness.saved_next_seq(), 7u);

  // The harness holds a pointer to this object, so assigning to it repairs saving for the running
  // engine without a restart.
  failing = testing::FailingFileOps{};
  page_command(harness, "prepare_night");
  harness.pass();
  const auto commands = harness.reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].json.value("seq", 0), 8);
  EXPECT_EQ(harness.saved_next_seq(), 9u);
}

// The dropped command leaves the waiting one alone: busy stays up for command 7, and the saved
// number stays 8 because the refusal uses none.
TEST(EngineCommandCycle, ACommandWhileAnotherAwaitsAcknowledgementIsDropped) {
  EngineHarness harness;
  ASSERT_TRUE(start_awaiting_acknowledgement(harness));
  harness.command(engine_command::ReaperCommand{"song_stop"});
  harness.advance_and_pass(200ms);
  EXPECT_EQ(harness.state().error, "Vorige opdracht nog niet bevestigd; nieuwe opname niet gestart");
  EXPECT_TRUE(harness.state().busy);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 1u);
  EXPECT_EQ(harness.saved_next_seq(), 8u);
}

// Both commands are queued before the engine runs, and the later one replaces the earlier. The
// replaced command costs no number either, so song_stop goes out as 7.
TEST(EngineCommandCycle, OfTwoCommandsInOnePassOnlyTheSecondIsSent) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.command(engine_command::ReaperCommand{"prepare_night"});
  harness.command(engine_command::ReaperCommand{"song_stop"});
  harness.pass();
  const auto commands = harness.reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].json.value("action", ""), "song_stop");
  EXPECT_EQ(commands[0].json.value("seq", 0), 7);
}

// Switching off following does not depend on REAPER accepting the command. Here close_night is
// refused because prepare_night is still unacknowledged, yet the USB part is told to stop.
TEST(EngineCommandCycle, CloseNightSwitchesFollowingOffAlsoWhenItIsRefused) {
  EngineHarness harness;
  harness.usb_mode = Mode::both;
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(std::nullopt);
  harness.command(engine_command::Enable{true});
  page_command(harness, "prepare_night");
  harness.pass();
  EXPECT_TRUE(harness.state().enabled);

  harness.command(engine_command::ReaperCommand{"close_night"});
  harness.advance_and_pass(200ms);
  EXPECT_FALSE(harness.state().enabled);
  // One entry for each order the USB part got: on from Enable, off from the refused close_night.
  EXPECT_EQ(harness.usb.follows, (std::vector<bool>{true, false}));
  EXPECT_EQ(harness.state().error, "Vorige opdracht nog niet bevestigd; nieuwe opname niet gestart");
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 1u);
}

// The page re-arms a USB part that stopped following on its own by switching
// on again: the USB part hears it, REAPER's side changes nothing.
TEST(EngineCommandCycle, SwitchingOnWhileOnReArmsTheUsbPartAndSendsReaperNothing) {
  EngineHarness harness;
  harness.usb_mode = Mode::both;
  ASSERT_TRUE(harness.start());
  harness.command(engine_command::Enable{true});
  harness.pass();
  // Counted after the first switch-on, so the comparison below covers only what the second one
  // sends.
  const auto requests = harness.reaper.count(ReaperRoute::command);
  harness.command(engine_command::Enable{true});
  harness.pass();
  EXPECT_TRUE(harness.state().enabled);
  // The repeated order has to get through although the state was already on; skipping it as no
  // change would leave a stopped USB part stopped.
  EXPECT_EQ(harness.usb.follows, (std::vector<bool>{true, true}));
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), requests);
}

// A command is already queued when the flag is set. The pass returns false and drops it: REAPER
// gets neither a command nor a status request, and the number stays at 7.
TEST(EngineCommandCycle, TheClosingFlagEndsTheEngineBeforeAnyRequest) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.command(engine_command::ReaperCommand{"prepare_night"});
  harness.close();
  EXPECT_FALSE(harness.pass());
  EXPECT_TRUE(harness.reaper.requests().empty());
  EXPECT_EQ(harness.saved_next_seq(), 7u);
}

}  // namespace
}  // namespace veltar
