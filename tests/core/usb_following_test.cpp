// Song-following of the USB part as the page sees it: the usb view's
// `following` says what the worker will do with the next song, whoever
// switched and whatever happened to the console in between.
#include "core/src/usb/usb_following.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_engine_hand_over.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_worker_loop.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/support/osc_int.h"
#include "tests/support/recorded_threads.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixer;
using testing::RecordedThreads;
using testing::TempFolder;
using testing::UsbTestParts;

using testing::i;

// "Reaper + USB" on a fake console with a USB recorder: the page's commands
// go through the recorder service; the test plays the engine (it hands the
// switch over as the engine does) and runs the worker's steps itself.
class UsbFollowingTest : public ::testing::Test {
 protected:
  UsbFollowingTest() {
    for (const char* path :
         {"/outputs/rec/01/src", "/outputs/rec/01/pos", "/outputs/rec/02/src", "/outputs/rec/02/pos"}) {
      mixer.set(path, i(20));
    }
    mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_0.wav"));
    parts.use_mixer_port(mixer.endpoint().port);
    parts.worker.settings.mode = Mode::both;
    parts.change([](usb::View& v) { v.mode = Mode::both; });
    parts.worker.take_steps = usb_recording_steps();
    EXPECT_TRUE(connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt).ok());

    auto [sender, receiver] = make_unbounded_channel<EngineCommand>();
    engine.emplace(std::move(receiver));
    RecorderState initial;
    initial.host = "mac.local";
    initial.usb = parts.handle;
    service.emplace(RecorderService{std::move(sender), folder.path(), make_shared_recorder_state(initial),
                                    make_closing_flag(), RecorderRuntime{&clock, threads.starter()}, nullptr});
  }

  // The page's command, then what the engine and the worker make of it.
  Json page(const std::string& path, Json body = Json::object()) {
    auto answer = recorder_command(*service, path, std::move(body));
    EXPECT_TRUE(answer.ok()) << path << ": " << answer.error();
    while (auto command = engine->try_receive()) {
      if (const auto* enable = std::get_if<engine_command::Enable>(&*command)) {
        usb_engine_hand_over().follow(parts.handle, enable->enabled);
      }
    }
    while (auto message = parts.inbox->try_receive()) {
      if (const auto* command = std::get_if<usb_message::Command>(&*message)) {
        run_command_step(parts.worker, timers, *command);
      } else if (const auto* follow = std::get_if<usb_message::Follow>(&*message)) {
        take_following_switch(parts.worker, follow->on);
      }
    }
    return answer.ok() ? *answer : Json();
  }
  Json state_view() { return page("state"); }

  void song(const char* title) {
    ++event;
    run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", event, title, 1, 60}, clock.now()});
  }

  // The page's line "USB volgt de nummerkeuzes niet meer…" stands while its
  // switch is on and the USB part does not follow.
  static bool line_shown(const Json& view) {
    return view.at("enabled") == true && view.at("usb").at("following") == false;
  }

  TempFolder folder;
  FakeMixer mixer;
  std::shared_ptr<testing::FakeUsbRecorder> recorder = testing::add_usb_recorder(mixer);
  ManualClock clock;
  RecordedThreads threads;
  UsbTestParts parts{folder.path(), clock};
  UsbWorkerTimers timers{clock.now(), clock.now(), 0};
  std::optional<EngineCommandReceiver> engine;
  std::optional<RecorderService> service;
  std::uint64_t event = 0;
};

// The console lost mid-take (the stick pulled, or the console gone while the
// take was stopped on it); the band presses the switch while it is away; it
// comes back with the take's journal still to restore. The page keeps saying
// that the stick does not follow, and names the step; after the restore one
// press brings the next song onto the stick.
struct GapCase {
  const char* name;
  std::function<void(FakeMixer&)> lose;
  std::function<void(FakeMixer&)> come_back;
};

class UsbGapFollowingTest : public UsbFollowingTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(UsbGapFollowingTest, WithARestorePendingTheViewAndTheStickAgree) {
  ASSERT_EQ(page("enable", {{"enabled", true}}).at("usb").at("following"), true);
  song("Soundcheck");
  song("Een");
  ASSERT_TRUE(parts.worker.owned);

  GetParam().lose(mixer);
  run_periodic_poll(parts.worker, timers);
  ASSERT_FALSE(parts.worker.link.has_value());
  mixer.set("/-stat/tape/state", i(0));
  Json view = state_view();
  EXPECT_TRUE(line_shown(view));
  EXPECT_EQ(view.at("usb").at("follow_blocked_reason"), "Wacht tot de X32 verbonden is");

  view = page("enable", {{"enabled", true}});
  EXPECT_TRUE(line_shown(view));
  EXPECT_TRUE(line_shown(state_view()));

  GetParam().come_back(mixer);
  clock.advance(2s);
  run_attempt_step(parts.worker, timers);
  view = state_view();
  ASSERT_EQ(view.at("usb").at("connected"), true);
  EXPECT_EQ(view.at("usb").at("recovery"), true);
  EXPECT_TRUE(line_shown(view));
  EXPECT_EQ(view.at("usb").at("follow_blocked_reason"), "Kies eerst Herstel USB-instellingen");
  EXPECT_FALSE(parts.handle->follow->load());
  EXPECT_FALSE(parts.worker.titles.following);

  // No take while the restore waits, and no error either: the line says it.
  song("Twee");
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(4)});
  EXPECT_EQ(state_view().at("usb").at("error"), "");

  page("usb_recover");
  view = state_view();
  EXPECT_EQ(view.at("usb").at("recovery"), false);
  EXPECT_TRUE(line_shown(view));
  EXPECT_EQ(view.at("usb").at("follow_blocked_reason"), "");

  EXPECT_FALSE(line_shown(page("enable", {{"enabled", true}})));
  song("Drie");
  view = state_view();
  EXPECT_EQ(view.at("usb").at("owned"), true);
  EXPECT_EQ(view.at("usb").at("title"), "Drie");
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), (std::vector<OscValue>{i(4), i(4)}));
}

INSTANTIATE_TEST_SUITE_P(Losses, UsbGapFollowingTest,
                         ::testing::Values(GapCase{"stick_pulled",
                                                   [](FakeMixer& m) { m.set("/-stat/usbmounted", i(0)); },
                                                   [](FakeMixer& m) { m.set("/-stat/usbmounted", i(1)); }},
                                           GapCase{"console_gone", [](FakeMixer& m) { m.set_silent(true); },
                                                   [](FakeMixer& m) { m.set_silent(false); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a restore waiting, a press in the gap is taken as the band meant it:
// following comes back with the console, and the view says so only then.
TEST_F(UsbFollowingTest, APressWhileTheConsoleIsAwayCountsOnceItIsBack) {
  page("enable", {{"enabled", true}});
  mixer.set_silent(true);
  run_periodic_poll(parts.worker, timers);
  mixer.set_silent(false);
  page("enable", {{"enabled", false}});
  EXPECT_TRUE(line_shown(page("enable", {{"enabled", true}})));
  EXPECT_TRUE(line_shown(state_view()));

  clock.advance(2s);
  run_attempt_step(parts.worker, timers);
  EXPECT_FALSE(line_shown(state_view()));
  song("Soundcheck");
  song("Een");
  EXPECT_TRUE(parts.worker.owned);
}

// Switching on, as the worker takes it: the view answers at once with what the
// worker then does, and the worker's switch and the flag never part.
struct SwitchCase {
  const char* name;
  std::function<void(UsbTestParts&, FakeMixer&)> arrange;
  bool following;              // the view's, at the press and after the worker took it
  const char* blocked;         // follow_blocked_reason
  bool flag_after;             // the follow flag once the worker took the press
  bool pending_after = false;  // following comes on with the next link
};

class UsbSwitchOnTest : public UsbFollowingTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(UsbSwitchOnTest, TheViewSaysAtOnceWhatTheWorkerDoes) {
  const SwitchCase& c = GetParam();
  if (c.arrange) c.arrange(parts, mixer);
  const auto answered = recorder_command(*service, "enable", {{"enabled", true}});
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->at("usb").at("following"), c.following);
  const Json view = page("state");
  EXPECT_EQ(view.at("usb").at("following"), c.following);
  EXPECT_EQ(view.at("usb").at("follow_blocked_reason"), c.blocked);
  EXPECT_EQ(parts.handle->follow->load(), c.flag_after);
  EXPECT_EQ(parts.worker.titles.following, c.following);
  EXPECT_EQ(parts.worker.following_before_loss, c.pending_after);
}

void console_away(UsbTestParts& p, FakeMixer& m) {
  m.set_silent(true);
  UsbWorkerTimers timers{p.worker.clock->now(), p.worker.clock->now(), 0};
  run_periodic_poll(p.worker, timers);
  m.set_silent(false);
}

void restore_waiting(UsbTestParts& p, FakeMixer&) {
  ASSERT_TRUE(run_usb_command(p.worker, "usb_record", Json::object()).ok());
  p.worker.owned = false;  // as after a restart that found the journal
  p.change([](usb::View& v) { v.recovery = true; });
}

INSTANTIATE_TEST_SUITE_P(Presses, UsbSwitchOnTest,
                         ::testing::Values(SwitchCase{"console_here", nullptr, true, "", true},
                                           SwitchCase{"console_away", console_away, false,
                                                      "Wacht tot de X32 verbonden is", true, true},
                                           SwitchCase{"restore_waiting", restore_waiting, false,
                                                      "Kies eerst Herstel USB-instellingen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything that drops following clears the worker's switch and the flag
// together, so the view's following goes with them.
TEST_F(UsbFollowingTest, AFailedCommandOrTakeOrALossEndsFollowingInTheView) {
  const std::vector<std::pair<const char*, std::function<void()>>> drops = {
      {"failed command", [&] { page("usb_confirm_producer"); }},
      {"failed take",
       [&] {
         mixer.set("/-stat/usbmounted", i(0));
         song("Los");
         mixer.set("/-stat/usbmounted", i(1));
       }},
      {"loss", [&] { console_away(parts, mixer); }},
  };
  song("Soundcheck");
  for (const auto& [name, drop] : drops) {
    if (!parts.worker.link) {
      ASSERT_TRUE(connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt).ok());
    }
    page("enable", {{"enabled", false}});
    ASSERT_EQ(page("enable", {{"enabled", true}}).at("usb").at("following"), true) << name;
    drop();
    EXPECT_EQ(state_view().at("usb").at("following"), false) << name;
    EXPECT_FALSE(parts.handle->follow->load()) << name;
    EXPECT_FALSE(parts.worker.titles.following) << name;
  }
}

}  // namespace
}  // namespace veltar
