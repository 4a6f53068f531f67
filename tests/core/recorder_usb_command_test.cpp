// The recorder's commands where they meet the USB part: the usb_ paths, the
// USB-only rule, the REAPER commands with a USB take in use or in USB-only
// mode, the state view's usb object, the idle check and shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder/state_view.h"
#include "core/src/usb/usb_following.h"
#include "tests/support/recorded_threads.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::RecordedThreads;
using testing::TempFolder;
using testing::UsbTestParts;

// A service whose engine channel and USB channel the test reads in place of
// the engine and the worker.
class RecorderUsbTest : public ::testing::Test {
 protected:
  // The sender goes into the service and the receiver stays in the fixture, so what a command
  // sends waits here until a test reads it. The USB handle is put in the state before the service
  // is built, which makes the service and parts work on the same view, inbox and flags.
  RecorderUsbTest() {
    auto [sender, receiver] = make_unbounded_channel<EngineCommand>();
    engine.emplace(std::move(receiver));
    RecorderState initial;
    initial.host = "mac.local";
    initial.usb = parts.handle;
    service.emplace(RecorderService{std::move(sender), folder.path(), make_shared_recorder_state(initial),
                                    make_closing_flag(), RecorderRuntime{&clock, threads.starter()}, nullptr});
  }

  Result<Json> command(const std::string& path, Json body = Json::object()) {
    return recorder_command(*service, path, std::move(body));
  }
  // edit runs with the state's mutex held, so it must not call enabled or reaper_busy, which take
  // that mutex too.
  void change(const std::function<void(RecorderState&)>& edit) {
    std::lock_guard lock(service->state->mutex);
    edit(service->state->state);
  }
  // Reads the stored switch without running a command. A state command in USB-only mode can change
  // the switch, so a test that wants the effect of a poll has to run one first.
  bool enabled() {
    std::lock_guard lock(service->state->mutex);
    return service->state->state.enabled;
  }
  bool reaper_busy() {
    std::lock_guard lock(service->state->mutex);
    return service->state->state.busy;
  }
  // Empties the channel: a second call gives just what was sent since the first. With the engine
  // reset there is no receiver, and the result is empty as well.
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> commands;
    if (!engine) return commands;
    while (auto command = engine->try_receive()) commands.push_back(*command);
    return commands;
  }
  // Empties the worker's inbox and keeps the names of the USB commands; other messages are taken
  // out and dropped, and a command's body is not compared.
  std::vector<std::string> queued() {
    std::vector<std::string> names;
    while (auto message = parts.inbox->try_receive()) {
      if (const auto* c = std::get_if<usb_message::Command>(&*message)) names.push_back(c->name);
    }
    return names;
  }
  // USB-only mode with its console connected; the USB part follows or not,
  // as the engine's hand-over and the worker leave it.
  void usb_only(bool following) {
    parts.change([](usb::View& v) {
      v.mode = Mode::usb;
      v.connected = true;
    });
    store_usb_following(*parts.handle, following);
  }

  // Members are built in this order and destroyed in reverse. parts needs folder and clock, and
  // the service holds a pointer to clock and a starter from threads, so it comes last and goes
  // first.
  TempFolder folder;
  ManualClock clock;
  RecordedThreads threads;
  UsbTestParts parts{folder.path(), clock};
  // Optional because the constructor fills it later, and because resetting it destroys the
  // receiver, which is how a test plays an engine that has ended.
  std::optional<EngineCommandReceiver> engine;
  std::optional<RecorderService> service;
};

TEST_F(RecorderUsbTest, AUsbCommandIsQueuedAndAnsweredWithTheView) {
  const auto answer = command("usb_mode", {{"mode", "both"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(queued(), std::vector<std::string>{"usb_mode"});
  EXPECT_EQ(answer->at("usb").at("busy"), true);
  // Compared with a view taken afresh from the handle, so busy must have been set in the USB part
  // itself and not just in the answer.
  EXPECT_EQ(answer->at("usb"), usb_view(*parts.handle));
  EXPECT_TRUE(sent().empty());
}

TEST_F(RecorderUsbTest, TheIntakesRefusalIsTheAnswer) {
  // No worker empties the inbox here, so this command stays pending and the next one meets a busy
  // USB part.
  ASSERT_TRUE(command("usb_find").ok());
  const auto second = command("usb_connect", {{"host", "127.0.0.1"}});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Wacht op de vorige USB-opdracht");
  // The USB part is still busy at this point, yet the unknown name gets its own text: the name is
  // judged before the wait.
  const auto unknown = command("usb_nonsense");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Onbekende USB-opdracht");
}

TEST_F(RecorderUsbTest, TheModeStaysWhileSongFollowingIsOn) {
  change([](RecorderState& s) { s.enabled = true; });
  const auto answer = command("usb_mode", {{"mode", "reaper"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Zet Opnemen volgt korbelt eerst uit");
  EXPECT_TRUE(queued().empty());
}

// Playback commands switch following off, but only once the intake took them.
TEST_F(RecorderUsbTest, PlaybackEndsFollowingOnlyWhenTheIntakeTakesIt) {
  change([](RecorderState& s) { s.enabled = true; });
  parts.change([](usb::View& v) { v.busy = true; });
  for (const char* path : {"usb_play", "usb_last"}) {
    const auto answer = command(path);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Wacht op de vorige USB-opdracht");
    EXPECT_TRUE(enabled());
  }
  EXPECT_TRUE(sent().empty());

  parts.change([](usb::View& v) { v.busy = false; });
  ASSERT_TRUE(command("usb_last").ok());
  EXPECT_FALSE(enabled());
  EXPECT_EQ(queued(), std::vector<std::string>{"usb_last"});
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(RecorderUsbTest, InUsbOnlyModeTheSwitchFollowsTheUsbPart) {
  change([](RecorderState& s) { s.enabled = true; });
  usb_only(true);
  // The rule is applied while a command is answered, so the test polls with state before it reads
  // the switch.
  ASSERT_TRUE(command("state").ok());
  EXPECT_TRUE(enabled());
  // No poll runs between this and the enable below. If enable left the USB part's switch off, the
  // state command after it would turn the recorder's switch off again.
  usb_only(false);
  // enable itself is never overruled, and sets the USB part's switch at once,
  // so the next poll before the engine took it does not undo it.
  ASSERT_TRUE(command("enable", {{"enabled", true}}).ok());
  EXPECT_TRUE(enabled());
  ASSERT_TRUE(command("state").ok());
  EXPECT_TRUE(enabled());
  // The USB part switches itself off (a failed take): the switch follows.
  parts.handle->follow->store(false);
  ASSERT_TRUE(command("state").ok());
  EXPECT_FALSE(enabled());
  // The USB part switches following on again when its console is back after a gap.
  usb_only(true);
  ASSERT_TRUE(command("state").ok());
  EXPECT_TRUE(enabled());
}

// The answer to enable already shows the USB part following as the worker will
// take the switch, so the page never draws the line of a USB part left behind,
// nor hides it for one that cannot follow yet.
TEST_F(RecorderUsbTest, EnableAnswersWithTheUsbPartsSwitchAsTheWorkerWillTakeIt) {
  // following is the expected answer to switching on: true just for a console that is connected
  // with no recovery waiting. Connected with recovery gives false, as does a console that is away.
  struct Case {
    const char* name;
    bool connected;
    bool recovery;
    bool following;
  };
  for (const Case& c : {Case{"console_here", true, false, true}, Case{"console_away", false, false, false},
                        Case{"restore_waiting", true, true, false}}) {
    parts.change([&](usb::View& v) {
      v.mode = Mode::both;
      v.connected = c.connected;
      v.recovery = c.recovery;
    });
    const auto on = command("enable", {{"enabled", true}});
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ(on->at("usb").at("following"), c.following) << c.name;
    EXPECT_TRUE(parts.handle->follow->load()) << c.name;
    const auto off = command("enable", {{"enabled", false}});
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(off->at("usb").at("following"), false) << c.name;
  }
}

// In USB-only mode a command that ends following switches the USB part's side
// off before the engine takes it, so no poll in between shows the switch on.
TEST_F(RecorderUsbTest, InUsbOnlyModeNoPollShowsFollowingOnAfterACommandEndedIt) {
  for (const char* path : {"usb_play", "usb_last", "close_night"}) {
    change([](RecorderState& s) { s.enabled = true; });
    usb_only(true);
    const auto answer = command(path, {{"index", 1}, {"name", "R_1.wav"}});
    ASSERT_TRUE(answer.ok()) << path << ": " << answer.error();
    // Nothing handles the queued command, so busy is cleared by hand; left on, it would have the
    // next USB command in the loop refused.
    parts.change([](usb::View& v) { v.busy = false; });
    // This poll copies the USB part's switch into the recorder's. A follow flag left on would
    // bring the switch back here.
    ASSERT_TRUE(command("state").ok());
    EXPECT_FALSE(enabled()) << path;
    EXPECT_FALSE(parts.handle->follow->load()) << path;
    queued();
    sent();
  }
}

TEST_F(RecorderUsbTest, TheRuleHoldsOnlyInUsbOnlyMode) {
  change([](RecorderState& s) { s.enabled = true; });
  parts.change([](usb::View& v) { v.mode = Mode::both; });
  ASSERT_TRUE(command("state").ok());
  EXPECT_TRUE(enabled());
}

TEST_F(RecorderUsbTest, InUsbOnlyModeReaperGetsNothing) {
  usb_only(true);
  const auto prepared = command("prepare_night");
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared->at("busy"), false);
  ASSERT_TRUE(command("song_stop").ok());
  EXPECT_TRUE(sent().empty());

  change([](RecorderState& s) { s.enabled = true; });
  // Closing still has to end song following, so the engine gets Enable{false} in place of the
  // REAPER command. No take is held, so no usb_stop is queued.
  ASSERT_TRUE(command("close_night").ok());
  EXPECT_FALSE(enabled());
  const auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.front(), EngineCommand(engine_command::Enable{false}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(RecorderUsbTest, ClosingTheNightInUsbOnlyModeWithTheEngineGone) {
  usb_only(true);
  // Even in USB-only mode closing sends to the engine, so it fails once the receiver is gone.
  engine.reset();
  const auto answer = command("close_night");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Recorder gesloten");
}

TEST_F(RecorderUsbTest, InTheOtherModesReaperCommandsGoToTheEngine) {
  parts.change([](usb::View& v) { v.mode = Mode::both; });
  ASSERT_TRUE(command("prepare_night").ok());
  const auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.front(), EngineCommand(engine_command::ReaperCommand{"prepare_night"}));
  EXPECT_TRUE(queued().empty());
}

// The REAPER commands that end a take while the USB part holds one: the USB
// stop is queued before REAPER is asked, a USB refusal keeps REAPER out, and
// a REAPER command still awaiting its acknowledgement does not hold the USB
// stop back.
struct UsbStopCase {
  const char* name;
  std::string path;
  Mode mode = Mode::both;
  // A USB take being recorded, unless the case sets something else. A case's own function replaces
  // this one, so owned then stays unset.
  std::function<void(usb::View&)> usb = [](usb::View& v) { v.owned = true; };
  bool reaper_pending = false;
  bool engine_ended = false;
  std::string refusal = "";  // empty: the answer is the state view
  // A case that leaves out queued or sent expects that channel to be empty.
  std::vector<std::string> queued = {};
  std::vector<EngineCommand> sent = {};
  bool busy_after = false;
};

class RecorderUsbStopTest : public RecorderUsbTest, public ::testing::WithParamInterface<UsbStopCase> {};

TEST_P(RecorderUsbStopTest, StopsTheUsbTakeBeforeReaper) {
  const auto& c = GetParam();
  parts.change([&c](usb::View& v) { v.mode = c.mode; });
  parts.change(c.usb);
  parts.handle->follow->store(true);
  change([&c](RecorderState& s) {
    s.enabled = true;
    s.busy = c.reaper_pending;
  });
  if (c.engine_ended) engine.reset();

  const auto answer = command(c.path);

  if (c.refusal.empty()) {
    ASSERT_TRUE(answer.ok()) << answer.error();
  } else {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.refusal);
  }
  // The two channels are read apart, so their mutual order is not seen directly. It shows in the
  // refusals: with REAPER pending, usb_stop is queued and nothing is sent, and with the USB part
  // refusing, both stay empty.
  EXPECT_EQ(queued(), c.queued);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(reaper_busy(), c.busy_after);
}

// Busy without searching and without a take: enough for a stop to be refused. With searching also
// set, the song_stop case goes straight to the engine.
void usb_command_pending(usb::View& v) { v.busy = true; }

// In mode both, a held or playing take gives usb_stop plus the REAPER command, and busy ends true.
// In USB-only mode song_stop sends the engine nothing and close_night sends Enable{false}; neither
// leaves the recorder busy. With the engine ended, usb_stop has been queued by the time the send
// fails, so the answer is an error although the USB take is told to stop. prepare_night ends no
// take, so it goes to the engine with no usb_stop even while one is held.
INSTANTIATE_TEST_SUITE_P(
    Takes, RecorderUsbStopTest,
    ::testing::Values(UsbStopCase{.name = "song_stop_recording",
                                  .path = "song_stop",
                                  .queued = {"usb_stop"},
                                  .sent = {engine_command::ReaperCommand{"song_stop"}},
                                  .busy_after = true},
                      UsbStopCase{.name = "close_night_recording",
                                  .path = "close_night",
                                  .queued = {"usb_stop"},
                                  .sent = {engine_command::ReaperCommand{"close_night"}},
                                  .busy_after = true},
                      UsbStopCase{.name = "song_stop_playing_back",
                                  .path = "song_stop",
                                  .usb = [](usb::View& v) { v.listening = true; },
                                  .queued = {"usb_stop"},
                                  .sent = {engine_command::ReaperCommand{"song_stop"}},
                                  .busy_after = true},
                      UsbStopCase{
                          .name = "song_stop_usb_only", .path = "song_stop", .mode = Mode::usb, .queued = {"usb_stop"}},
                      UsbStopCase{.name = "close_night_usb_only",
                                  .path = "close_night",
                                  .mode = Mode::usb,
                                  .queued = {"usb_stop"},
                                  .sent = {engine_command::Enable{false}}},
                      UsbStopCase{.name = "song_stop_usb_refused",
                                  .path = "song_stop",
                                  .usb = usb_command_pending,
                                  .refusal = "Wacht op de vorige USB-opdracht"},
                      UsbStopCase{.name = "close_night_usb_refused",
                                  .path = "close_night",
                                  .usb = usb_command_pending,
                                  .refusal = "Wacht op de vorige USB-opdracht"},
                      UsbStopCase{.name = "song_stop_reaper_pending",
                                  .path = "song_stop",
                                  .reaper_pending = true,
                                  .refusal = "Wacht tot de vorige opdracht is bevestigd",
                                  .queued = {"usb_stop"},
                                  .busy_after = true},
                      UsbStopCase{.name = "close_night_reaper_pending",
                                  .path = "close_night",
                                  .reaper_pending = true,
                                  .refusal = "Wacht tot de vorige opdracht is bevestigd",
                                  .queued = {"usb_stop"},
                                  .busy_after = true},
                      UsbStopCase{.name = "song_stop_engine_ended",
                                  .path = "song_stop",
                                  .engine_ended = true,
                                  .refusal = "Recorder gesloten",
                                  .queued = {"usb_stop"}},
                      UsbStopCase{.name = "song_stop_while_searching",
                                  .path = "song_stop",
                                  .usb = [](usb::View& v) { v.busy = v.searching = true; },
                                  .sent = {engine_command::ReaperCommand{"song_stop"}},
                                  .busy_after = true},
                      UsbStopCase{.name = "prepare_night_recording",
                                  .path = "prepare_night",
                                  .sent = {engine_command::ReaperCommand{"prepare_night"}},
                                  .busy_after = true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderUsbTest, TheUsbPartKeepsTheRecorderBusy) {
  EXPECT_FALSE(is_recorder_busy(*service));
  // A search alone does not count as busy, although the view's busy is set: searching cancels it
  // out. Once searching ends, the same busy counts, and a held take counts with busy off.
  parts.change([](usb::View& v) { v.busy = v.searching = true; });
  EXPECT_FALSE(is_recorder_busy(*service));
  parts.change([](usb::View& v) { v.searching = false; });
  EXPECT_TRUE(is_recorder_busy(*service));
  parts.change([](usb::View& v) {
    v.busy = false;
    v.owned = true;
  });
  EXPECT_TRUE(is_recorder_busy(*service));
}

TEST_F(RecorderUsbTest, ShutdownTellsTheWorkerToClose) {
  parts.handle->follow->store(true);
  // The worker is marked as ended beforehand, so shutdown has nothing to wait for and the clock
  // must not move.
  parts.handle->done->store(true);
  const auto began = clock.now();
  shutdown_core(*service);
  EXPECT_EQ(clock.now(), began);
  EXPECT_TRUE(parts.handle->stop->load());
  EXPECT_FALSE(parts.handle->follow->load());
  EXPECT_FALSE(enabled());
  const auto answer = command("usb_mode", {{"mode", "usb"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Recorder sluit af");
}

// done is not set here, so shutdown waits on the manual clock until its limit of 2500 ms and then
// returns. The stop flag is set all the same, for a worker that looks at it later.
TEST_F(RecorderUsbTest, ShutdownGivesUpOnAWorkerThatNeverEnds) {
  const auto began = clock.now();
  shutdown_core(*service);
  EXPECT_EQ(clock.now() - began, 2500ms);
  EXPECT_TRUE(parts.handle->stop->load());
}

}  // namespace
}  // namespace veltar
