/*
 * Exercises the Recorder commands: recorder_command takes a path and a JSON body, changes the
 * shared state, and hands work to the engine through a channel or to a start thread.
 * ServiceFixture plays both receivers, so a test can read what was sent and decide when a held
 * thread runs. The answer is either the new state view or a refusal text. A recurring rule is that
 * a command which cannot be handed over leaves the state as it found it.
 */
#include "core/src/recorder/recorder_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/recorder/state_view.h"
#include "tests/support/recorded_threads.h"

namespace veltar {
namespace {

using testing::RecordedThreads;

// Shared by host and launcher_select, which refuse an address with the same text.
constexpr const char* host_refused =
    "Vul alleen het adres van de opname-Mac in. Op de bandwifi kan dat anders zijn; kies Zoek opname-Mac "
    "of koppel de Mac in Recorder";

// Turns a command into one comparable string, such as 0:Enable(on). The number is the variant's
// index, so moving an alternative within EngineCommand fails the cases too. std::visit needs an
// overload for each alternative, so a new one does not compile until it is added here.
std::string describe(const EngineCommand& command) {
  struct Describe {
    std::string operator()(const engine_command::Enable& c) const { return c.enabled ? "Enable(on)" : "Enable(off)"; }
    std::string operator()(const engine_command::Host& c) const { return "Host(" + c.host + ")"; }
    std::string operator()(const engine_command::LauncherFind&) const { return "LauncherFind"; }
    std::string operator()(const engine_command::LauncherSelect& c) const { return "LauncherSelect(" + c.host + ")"; }
    std::string operator()(const engine_command::ReaperCommand& c) const { return "ReaperCommand(" + c.name + ")"; }
  };
  return std::to_string(command.index()) + ":" + std::visit(Describe{}, command);
}

// A service as the start makes it, whose engine channel the test reads in
// place of the engine, and whose threads the test holds.
class ServiceFixture {
 public:
  // The default is the real watch; a test that looks at what the start hands over passes its own.
  explicit ServiceFixture(ReaperStartWatch watch = &reaper_start_watch) {
    // The service keeps the sending end and the fixture the receiving end, so the channel stays
    // open for as long as engine_ holds the receiver.
    auto [sender, receiver] = make_unbounded_channel<EngineCommand>();
    engine_.emplace(std::move(receiver));
    RecorderState initial;
    initial.host = "mac.local";
    // A filled launcher view, by which the cases can tell whether searching was added to it or
    // replaced it.
    initial.launcher = Json{{"configured", true}, {"candidates", Json::array()}};
    // The runtime points to clock_ and takes its starter from threads_, so both are declared above
    // service_ and are destroyed after it.
    service_.emplace(RecorderService{std::move(sender), "/data/recorder", make_shared_recorder_state(initial),
                                     make_closing_flag(),
                                     RecorderRuntime{&clock_, threads_.starter(), std::move(watch)}, nullptr});
  }

  const RecorderService& service() const { return *service_; }
  RecordedThreads& threads() { return threads_; }

  // Edits with the state's lock held, as the engine or a thread would. The edit must not call
  // snapshot(), which takes the same lock.
  void change(const std::function<void(RecorderState&)>& edit) {
    std::lock_guard lock(service_->state->mutex);
    edit(service_->state->state);
  }
  // Returns a copy, so the caller can examine it after the lock is released.
  RecorderState snapshot() {
    std::lock_guard lock(service_->state->mutex);
    return service_->state->state;
  }
  // What reached the engine; nothing once the engine has ended.
  std::vector<std::string> sent() {
    // Empties the channel: a second call returns just what was sent in between.
    std::vector<std::string> commands;
    if (!engine_) return commands;
    while (auto command = engine_->try_receive()) commands.push_back(describe(*command));
    return commands;
  }
  // Destroys the receiver, which makes later sends fail as they do after the engine has ended.
  void stop_engine() { engine_.reset(); }

 private:
  ManualClock clock_;
  RecordedThreads threads_;
  std::optional<EngineCommandReceiver> engine_;
  std::optional<RecorderService> service_;
};

// One command and its effects. Fields left out of a case mean an open service, a running engine,
// no refusal, nothing sent and no thread, so these are checked even when a case does not name
// them.
struct CommandCase {
  const char* name;
  std::string path;
  Json body = Json::object();
  std::function<void(RecorderState&)> before = nullptr;
  bool closing = false;
  bool engine_ended = false;
  std::string refusal = "";  // empty: the answer is the state view
  std::vector<std::string> sent = {};
  Json after = Json::object();  // members of the state view after the command
  std::size_t threads = 0;
};

class RecorderCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(RecorderCommandTest, AnswersChangesAndHandsOver) {
  const auto& c = GetParam();
  ServiceFixture fixture;
  // The starting state is complete before the command runs, so a case can combine these three.
  if (c.before) fixture.change(c.before);
  if (c.closing) fixture.service().closing->store(true);
  if (c.engine_ended) fixture.stop_engine();

  const auto answer = recorder_command(fixture.service(), c.path, c.body);

  if (c.refusal.empty()) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The view is made again after the call, so an answer built before the command's own change
    // would differ. Nothing else changes the state in between: the threads are held and no engine
    // runs.
    EXPECT_EQ(*answer, state_view(fixture.service()));
  } else {
    ASSERT_FALSE(answer.ok()) << write_json(*answer);
    EXPECT_EQ(answer.error(), c.refusal);
  }
  // Checked for refusals too: a refused command must not have reached the engine.
  EXPECT_EQ(fixture.sent(), c.sent);
  const Json view = state_view(fixture.service());
  // Compares the listed members and no others; a missing member makes at() throw, which fails the
  // test.
  for (const auto& [key, value] : c.after.items()) EXPECT_EQ(view.at(key), value) << key;
  // Counts threads asked for, not run: the fixture holds them until run().
  EXPECT_EQ(fixture.threads().count(""), c.threads);
}

void set_busy(RecorderState& s) { s.busy = true; }
void set_following(RecorderState& s) { s.enabled = true; }

// enable, the REAPER commands and the launcher searches change the view before the engine has
// dealt with them; host keeps the old address in view until then. Values are checked before
// sending: enabled must be a real boolean, so the text "true" is refused. An address is trimmed,
// so " \tstudio.local " goes out as studio.local, but one with a port or a scheme is refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, RecorderCommandTest,
    ::testing::Values(
        CommandCase{.name = "state", .path = "state", .after = {{"busy", false}, {"host", "mac.local"}}},
        CommandCase{.name = "state_while_closing", .path = "state", .closing = true, .refusal = "Recorder sluit af"},
        CommandCase{.name = "enable_while_closing",
                    .path = "enable",
                    .body = {{"enabled", true}},
                    .closing = true,
                    .refusal = "Recorder sluit af",
                    .after = {{"enabled", false}}},
        CommandCase{.name = "unknown_path", .path = "record", .refusal = "Onbekende Recorder-opdracht"},
        CommandCase{.name = "path_in_capitals", .path = "State", .refusal = "Onbekende Recorder-opdracht"},
        CommandCase{.name = "empty_path", .path = "", .refusal = "Onbekende Recorder-opdracht"},
        CommandCase{.name = "enable_on",
                    .path = "enable",
                    .body = {{"enabled", true}},
                    .sent = {"0:Enable(on)"},
                    .after = {{"enabled", true}}},
        CommandCase{.name = "enable_off",
                    .path = "enable",
                    .body = {{"enabled", false}},
                    .before = set_following,
                    .sent = {"0:Enable(off)"},
                    .after = {{"enabled", false}}},
        CommandCase{.name = "enable_without_switch", .path = "enable", .refusal = "Schakelaar ontbreekt"},
        CommandCase{
            .name = "enable_null", .path = "enable", .body = {{"enabled", nullptr}}, .refusal = "Schakelaar ontbreekt"},
        CommandCase{.name = "enable_as_text",
                    .path = "enable",
                    .body = {{"enabled", "true"}},
                    .before = set_following,
                    .refusal = "Schakelaar ontbreekt",
                    .after = {{"enabled", true}}},
        CommandCase{.name = "enable_body_not_an_object",
                    .path = "enable",
                    .body = Json::array({true}),
                    .refusal = "Schakelaar ontbreekt"},
        CommandCase{.name = "host_trimmed_for_the_engine",
                    .path = "host",
                    .body = {{"host", " \tstudio.local "}},
                    .sent = {"1:Host(studio.local)"},
                    .after = {{"host", "mac.local"}}},
        CommandCase{.name = "host_missing", .path = "host", .refusal = host_refused},
        CommandCase{.name = "host_not_text", .path = "host", .body = {{"host", 5}}, .refusal = host_refused},
        CommandCase{
            .name = "host_with_port", .path = "host", .body = {{"host", "studio.local:8080"}}, .refusal = host_refused},
        CommandCase{.name = "prepare_night",
                    .path = "prepare_night",
                    .sent = {"4:ReaperCommand(prepare_night)"},
                    .after = {{"busy", true}}},
        CommandCase{.name = "prepare_night_while_pending",
                    .path = "prepare_night",
                    .before = set_busy,
                    .refusal = "Wacht tot de vorige opdracht is bevestigd"},
        CommandCase{.name = "song_stop",
                    .path = "song_stop",
                    .sent = {"4:ReaperCommand(song_stop)"},
                    .after = {{"busy", true}}},
        CommandCase{.name = "close_night",
                    .path = "close_night",
                    .before = set_following,
                    .sent = {"4:ReaperCommand(close_night)"},
                    .after = {{"busy", true}, {"enabled", true}}},
        CommandCase{.name = "close_night_while_pending",
                    .path = "close_night",
                    .before = set_busy,
                    .refusal = "Wacht tot de vorige opdracht is bevestigd"},
        CommandCase{.name = "start_reaper",
                    .path = "start_reaper",
                    .before =
                        [](RecorderState& s) {
                          // Left over from an earlier night; a new start must clear the flag and
                          // replace the notice.
                          s.reaper_closed = true;
                          s.start_notice = "Avond bewaard.";
                        },
                    .after = {{"starting_reaper", true},
                              {"reaper_closed", false},
                              {"start_notice", "Reaper wordt op de achtergrond geopend op de Mac\xE2\x80\xA6"}},
                    .threads = 1},
        CommandCase{.name = "start_reaper_while_connected",
                    .path = "start_reaper",
                    .before =
                        [](RecorderState& s) {
                          // Connected takes precedence over busy: there is nothing to start, so
                          // the command succeeds without a thread even while another is pending.
                          s.connected = true;
                          s.busy = true;
                        },
                    .after = {{"starting_reaper", false}, {"start_notice", ""}}},
        CommandCase{.name = "start_reaper_while_starting",
                    .path = "start_reaper",
                    .before =
                        [](RecorderState& s) {
                          // A second press is accepted but leaves the running start and its notice
                          // alone.
                          s.starting_reaper = true;
                          s.start_notice = "bezig";
                        },
                    .after = {{"starting_reaper", true}, {"start_notice", "bezig"}}},
        CommandCase{.name = "start_reaper_while_pending",
                    .path = "start_reaper",
                    .before = set_busy,
                    .refusal = "Wacht op de huidige Recorder-opdracht",
                    .after = {{"starting_reaper", false}}},
        CommandCase{
            .name = "launcher_find",
            .path = "launcher_find",
            .sent = {"2:LauncherFind"},
            .after = {{"launcher", {{"configured", true}, {"candidates", Json::array()}, {"searching", true}}}}},
        CommandCase{.name = "launcher_find_without_a_view",
                    .path = "launcher_find",
                    .before = [](RecorderState& s) { s.launcher = nullptr; },
                    .sent = {"2:LauncherFind"},
                    .after = {{"launcher", {{"searching", true}}}}},
        CommandCase{
            .name = "launcher_select",
            .path = "launcher_select",
            .body = {{"host", " 192.168.1.20\n"}},
            .sent = {"3:LauncherSelect(192.168.1.20)"},
            .after = {{"launcher", {{"configured", true}, {"candidates", Json::array()}, {"searching", true}}}}},
        CommandCase{.name = "launcher_select_refused",
                    .path = "launcher_select",
                    .body = {{"host", "http://mac"}},
                    .refusal = host_refused,
                    .after = {{"launcher", {{"configured", true}, {"candidates", Json::array()}}}}},
        // With the engine ended, a command takes back what it set for the page,
        // so no button waits for an answer that can never come.
        CommandCase{.name = "prepare_night_engine_ended",
                    .path = "prepare_night",
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"busy", false}}},
        CommandCase{.name = "song_stop_engine_ended",
                    .path = "song_stop",
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"busy", false}}},
        CommandCase{.name = "close_night_engine_ended",
                    .path = "close_night",
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"busy", false}}},
        CommandCase{.name = "enable_on_engine_ended",
                    .path = "enable",
                    .body = {{"enabled", true}},
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"enabled", false}}},
        CommandCase{.name = "enable_off_engine_ended",
                    .path = "enable",
                    .body = {{"enabled", false}},
                    .before = set_following,
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"enabled", true}}},
        CommandCase{.name = "host_engine_ended",
                    .path = "host",
                    .body = {{"host", "studio.local"}},
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"host", "mac.local"}}},
        CommandCase{.name = "launcher_find_engine_ended",
                    .path = "launcher_find",
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"launcher", {{"configured", true}, {"candidates", Json::array()}}}}},
        CommandCase{.name = "launcher_find_engine_ended_without_a_view",
                    .path = "launcher_find",
                    .before = [](RecorderState& s) { s.launcher = nullptr; },
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"launcher", nullptr}}},
        CommandCase{.name = "launcher_select_engine_ended",
                    .path = "launcher_select",
                    .body = {{"host", "192.168.1.20"}},
                    .engine_ended = true,
                    .refusal = "Recorder gesloten",
                    .after = {{"launcher", {{"configured", true}, {"candidates", Json::array()}}}}},
        CommandCase{.name = "usb_mode_while_following",
                    .path = "usb_mode",
                    .body = {{"mode", "usb"}},
                    .before = set_following,
                    .refusal = "Zet Opnemen volgt korbelt eerst uit"},
        CommandCase{.name = "usb_mode_without_usb_part",
                    .path = "usb_mode",
                    .body = {{"mode", "usb"}},
                    .refusal = "USB start nog"},
        CommandCase{.name = "usb_record_without_usb_part",
                    .path = "usb_record",
                    .before = set_following,
                    .refusal = "USB start nog",
                    .after = {{"enabled", true}}},
        CommandCase{.name = "usb_unknown_without_usb_part", .path = "usb_", .refusal = "USB start nog"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderCommand, EveryPathAnswersClosingAfterShutdown) {
  ServiceFixture fixture;
  // Set first, so that the check on enabled below shows shutdown clearing it.
  fixture.change(set_following);
  shutdown_core(fixture.service());
  EXPECT_FALSE(is_recorder_running(fixture.service()));
  EXPECT_FALSE(fixture.snapshot().enabled);
  // The unknown path gets the closing text too, so closing takes precedence over the path.
  for (const char* path : {"state", "enable", "host", "prepare_night", "song_stop", "close_night", "start_reaper",
                           "launcher_find", "launcher_select", "usb_record", "usb_mode", "nonsense"}) {
    // One body with usable values for enable, host and launcher_select, so their refusal cannot
    // come from a missing value.
    const auto answer = recorder_command(fixture.service(), path, Json{{"enabled", true}, {"host", "mac.local"}});
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.error(), "Recorder sluit af") << path;
  }
  // Refusals during closing leave nothing behind for the engine or a thread.
  EXPECT_TRUE(fixture.sent().empty());
  EXPECT_EQ(fixture.threads().count(""), 0u);
  shutdown_core(fixture.service());  // a second call is harmless
}

TEST(RecorderCommand, OneReaperCommandPendingUntilTheEngineClearsBusy) {
  ServiceFixture fixture;
  // This path takes no values, so a null body is accepted as well as an empty object.
  ASSERT_TRUE(recorder_command(fixture.service(), "prepare_night", nullptr).ok());
  const auto second = recorder_command(fixture.service(), "song_stop", nullptr);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Wacht tot de vorige opdracht is bevestigd");
  // Stands in for the engine; sending a command does not clear busy by itself.
  fixture.change([](RecorderState& s) { s.busy = false; });  // acknowledged
  ASSERT_TRUE(recorder_command(fixture.service(), "song_stop", nullptr).ok());
  EXPECT_EQ(fixture.sent(), (std::vector<std::string>{"4:ReaperCommand(prepare_night)", "4:ReaperCommand(song_stop)"}));
}

TEST(RecorderCommand, ConcurrentRequestsPassTheBusyTestOneAtATime) {
  // Eight callers of each kind race for one state. Testing busy and setting it must happen under
  // one lock; otherwise two callers could both find it clear and both send.
  ServiceFixture fixture;
  constexpr int callers = 8;
  std::vector<std::thread> threads;
  std::atomic<int> accepted_commands{0};
  for (int i = 0; i < callers; ++i) {
    threads.emplace_back([&] {
      if (recorder_command(fixture.service(), "prepare_night", nullptr).ok()) ++accepted_commands;
    });
    // The answer is left unchecked, as it depends on which thread came first.
    threads.emplace_back([&] { (void)recorder_command(fixture.service(), "start_reaper", nullptr); });
  }
  // Joining first matters: the checks below read the counter and the channel without further
  // waiting.
  for (auto& thread : threads) thread.join();
  // Exactly one, since no engine clears busy here. A start does not set busy, so it cannot keep
  // the first command out.
  EXPECT_EQ(accepted_commands.load(), 1);
  EXPECT_EQ(fixture.sent(), std::vector<std::string>{"4:ReaperCommand(prepare_night)"});
  EXPECT_LE(fixture.threads().count(""), 1u);  // start_reaper refuses once busy is set, or starts once
}

TEST(StartReaper, TheThreadGetsFolderHostStateAndClosingFlag) {
  // Declared before the fixture, whose watch writes into it by reference.
  struct Seen {
    std::filesystem::path folder;
    std::string host;
    SharedRecorderState state;
    ClosingFlag closing;
  } seen;
  ServiceFixture fixture([&seen](const std::filesystem::path& folder, const std::string& host,
                                 const SharedRecorderState& state, const ClosingFlag& closing) {
    // Copies the arguments, so that they can be compared after the watch returns.
    seen = {folder, host, state, closing};
  });
  ASSERT_TRUE(recorder_command(fixture.service(), "start_reaper", nullptr).ok());
  fixture.change([](RecorderState& s) { s.host = "other.local"; });  // the thread keeps the host of the command
  // The held thread runs here, after the host was changed, which shows that the host was copied
  // when the command was given.
  fixture.threads().run("");
  EXPECT_EQ(seen.folder, "/data/recorder");
  EXPECT_EQ(seen.host, "mac.local");
  // Compares the shared pointers themselves: the thread must work on the service's own state and
  // flag, or closing would not reach it.
  EXPECT_EQ(seen.state, fixture.service().state);
  EXPECT_EQ(seen.closing, fixture.service().closing);
}

TEST(StartReaper, WithoutAPairingFileTheStartEndsWithTheUnpairedNotice) {
  // Uses the real watch with /data/recorder, so the result depends on no pairing file existing
  // there.
  ServiceFixture fixture;
  ASSERT_TRUE(recorder_command(fixture.service(), "start_reaper", nullptr).ok());
  fixture.threads().run("");
  const RecorderState after = fixture.snapshot();
  EXPECT_FALSE(after.starting_reaper);
  EXPECT_EQ(after.start_notice, "Reaper-startdienst is nog niet gekoppeld op dit toestel");
  // The button works again: a new start is accepted.
  EXPECT_TRUE(recorder_command(fixture.service(), "start_reaper", nullptr).ok());
  // The count includes the first thread, which has already finished.
  EXPECT_EQ(fixture.threads().count(""), 2u);
}

TEST(StartReaper, AThreadThatCannotBeMadeUndoesTheStart) {
  ServiceFixture fixture;
  fixture.threads().refuse("", "Resource temporarily unavailable");
  // Values unlike those a start sets, so an incomplete return to the old state would show.
  fixture.change([](RecorderState& s) {
    s.reaper_closed = true;
    s.start_notice = "Avond bewaard.";
  });
  const auto answer = recorder_command(fixture.service(), "start_reaper", nullptr);
  ASSERT_FALSE(answer.ok());
  // The text of the thread failure is passed on unchanged.
  EXPECT_EQ(answer.error(), "Resource temporarily unavailable");
  const RecorderState after = fixture.snapshot();
  EXPECT_FALSE(after.starting_reaper);
  EXPECT_TRUE(after.reaper_closed);
  EXPECT_EQ(after.start_notice, "Avond bewaard.");
}

struct BusyCase {
  const char* name;
  std::function<void(RecorderState&)> state;
  bool busy;
};

class RecorderBusyTest : public ::testing::TestWithParam<BusyCase> {};

// Busy here is wider than the busy flag: a script that reports itself as recording also counts.
TEST_P(RecorderBusyTest, KeepsTheIdleWatchdogAway) {
  ServiceFixture fixture;
  fixture.change(GetParam().state);
  EXPECT_EQ(is_recorder_busy(fixture.service()), GetParam().busy);
}

// Following alone does not count as busy. The remote status comes from outside, so a number in
// place of the state text, or a plain string in place of the object, must read as not recording
// and must not throw.
INSTANTIATE_TEST_SUITE_P(
    States, RecorderBusyTest,
    ::testing::Values(BusyCase{"idle", [](RecorderState&) {}, false}, BusyCase{"command_pending", set_busy, true},
                      BusyCase{"script_recording",
                               [](RecorderState& s) {
                                 // Counts although s.busy is false: the script may be recording
                                 // while no command is pending.
                                 s.remote = {{"state", "recording"}, {"version", "0.1.0"}};
                               },
                               true},
                      BusyCase{"script_stopped",
                               [](RecorderState& s) {
                                 s.remote = Json{{"state", "stopped"}};
                               },
                               false},
                      BusyCase{"state_not_text",
                               [](RecorderState& s) {
                                 s.remote = Json{{"state", 1}};
                               },
                               false},
                      BusyCase{"remote_not_an_object", [](RecorderState& s) { s.remote = "recording"; }, false},
                      BusyCase{"following_only", set_following, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
