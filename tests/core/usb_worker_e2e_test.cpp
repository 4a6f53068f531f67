// The USB part as the recorder's start makes it, its worker on its own
// thread, against fake consoles in the sealed test network.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/usb/usb_intake.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb_osc/mixer_info.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/peers/fake_mixer_tape.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixer;
using testing::FakeMixerGroup;
using testing::FakeMixerIdentity;
using testing::FakeTapeStatus;
using testing::read_text_file;
using testing::RunningUsbPart;
using testing::TempFolder;
using testing::write_text_file;

// The escapes are the UTF-8 bytes of an arrow here and of an accented e below. A hex escape runs
// on while hex digits follow, so the next character must not be one.
constexpr const char* several_text = "Meerdere mixers gevonden. Kies je X32 onder Instellingen \xE2\x86\x92 X32 en USB";
constexpr const char* foh_text =
    "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\xC3\xA8neherstel. Gebruik de X32 Rack op het "
    "podium.";

// Looks through what the fake has received so far, so the answer holds up to the moment of the
// call. A search is sent to the broadcast address, which tells it from a question to a saved
// mixer.
bool heard_a_broadcast(const FakeMixer& mixer) {
  for (const auto& datagram : mixer.received()) {
    if (datagram.heard_as_broadcast) return true;
  }
  return false;
}

// Takes a message with exactly one argument as a write, for a plain question carries none. /node
// is left out because it is a question that names what it asks for in an argument. Datagrams
// without a decoded message are passed over.
bool any_set(const FakeMixer& mixer) {
  for (const auto& datagram : mixer.received()) {
    if (datagram.message && datagram.message->address != "/node" && datagram.message->arguments.size() == 1) {
      return true;
    }
  }
  return false;
}

// The worker searches by broadcast whenever it has no mixer, so these tests
// run only where a broadcast stays on this machine.
class UsbWorkerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::running_sealed()) GTEST_SKIP() << "the USB worker is run only inside scripts/sealed.sh";
  }

  // Takes the broadcast address and port from the fake group, so a search goes to the fakes. The
  // options hold a pointer to the fixture's clock; the fixture outlives the RunningUsbPart in a
  // test body, and that order must stay.
  UsbWorkerOptions options_for(const FakeMixerGroup& mixers) {
    UsbWorkerOptions options;
    options.clock = &clock;
    options.probe_target = mixers.broadcast();
    options.mixer_port = mixers.port();
    return options;
  }
  void save_settings(const usb::Settings& settings) {
    write_text_file(folder / "usb.json", usb_settings_json(settings));
  }
  // A fresh load already shows searching and busy as true, so this cannot pass before the worker
  // has finished its first attempt. Checking both keeps a test from reading a view halfway through
  // one.
  static bool attempt_over(const Json& view) { return view.at("searching") == false && view.at("busy") == false; }
  static bool connected_and_settled(const Json& view) { return view.at("connected") == true && attempt_over(view); }
  // Moves the worker's clock on in small steps until the view passes the test,
  // so no step depends on when exactly the worker reads the time.
  bool advance_until(const RunningUsbPart& usb, const std::function<bool(const Json&)>& test) {
    // The view is tested before the clock moves, so a view that passes adds no time. Each failed
    // look adds 100 ms, so an interval of 0.7 s takes seven of them.
    return usb.wait_for([&](const Json& view) {
      if (test(view)) return true;
      clock.advance(100ms);
      return false;
    });
  }

  TempFolder folder;
  ManualClock clock;
};

TEST_F(UsbWorkerEndToEnd, FindsTheOneMixerByBroadcastAndConnects) {
  FakeMixerGroup mixers({{"FOH", "X32C", "4.06"}});
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for(connected_and_settled)) << usb.view().dump();

  const Json view = usb.view();
  EXPECT_EQ(view.at("host"), "127.0.0.2");
  EXPECT_EQ(view.at("devices"), Json::array({"127.0.0.2"}));
  EXPECT_EQ(view.at("mixer"), build_mixer_info("X32C", "FOH", "127.0.0.2", "4.06"));
  EXPECT_EQ(view.at("status_error"), "");
  EXPECT_EQ(view.at("write_allowed"), true);
  EXPECT_TRUE(heard_a_broadcast(mixers[0]));
  // The connection must also reach the disk, so that a later start has a host and an identity to
  // go by.
  const auto saved = parse_usb_settings(read_text_file(folder / "usb.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->host, "127.0.0.2");
  EXPECT_EQ(saved->observed_mixer, (ObservedMixer{"FOH", "X32C", "4.06"}));
  EXPECT_FALSE(any_set(mixers[0]));
}

TEST_F(UsbWorkerEndToEnd, WithTwoMixersItAsksTheUserToChoose) {
  FakeMixerGroup mixers({{"FOH", "X32C", "4.06"}, {"Stage", "X32RACK", "4.06"}});
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for([](const Json& v) { return v.at("choice_required") == true && attempt_over(v); }))
      << usb.view().dump();

  const Json view = usb.view();
  EXPECT_EQ(view.at("status_error"), several_text);
  EXPECT_EQ(view.at("connected"), false);
  EXPECT_EQ(view.at("devices").size(), 2u);
  EXPECT_EQ(view.at("device_details").size(), 2u);
  // read_text_file gives this marker for a file that does not exist, so nothing was saved while
  // the choice is open.
  EXPECT_EQ(read_text_file(folder / "usb.json"), "<missing>");
  // The status poll belongs to a connection, so a zero count on both shows that neither mixer was
  // picked on trial.
  for (std::size_t i = 0; i < mixers.size(); ++i) EXPECT_EQ(mixers[i].questions("/-stat/usbmounted"), 0);
}

TEST_F(UsbWorkerEndToEnd, ConnectsToTheSavedMixerWithoutSearching) {
  FakeMixerGroup mixers({{"FOH", "X32C", "4.06"}, {"Stage", "X32RACK", "4.06"}});
  usb::Settings settings;
  settings.host = "127.0.0.3";
  // Firmware 4.02 is saved while the mixer reports 4.06. Name and model match, so it must count as
  // the same mixer and not set off a search.
  settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.02"};
  save_settings(settings);
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for(connected_and_settled)) << usb.view().dump();

  EXPECT_EQ(usb.view().at("host"), "127.0.0.3");
  EXPECT_TRUE(usb.view().at("devices").empty());
  EXPECT_FALSE(heard_a_broadcast(mixers[0]));
  EXPECT_FALSE(heard_a_broadcast(mixers[1]));
  EXPECT_TRUE(mixers[0].received().empty());
  // The firmware it shows now is saved with it.
  EXPECT_EQ(parse_usb_settings(read_text_file(folder / "usb.json"))->observed_mixer,
            (ObservedMixer{"Stage", "X32RACK", "4.06"}));
}

TEST_F(UsbWorkerEndToEnd, FindsTheSavedMixerAtANewAddress) {
  FakeMixerGroup mixers({{"FOH", "X32C", "4.06"}, {"Stage", "X32RACK", "4.06"}});
  mixers[0].set_silent(true);
  usb::Settings settings;
  settings.host = "127.0.0.2";
  settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.06"};
  save_settings(settings);
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for(connected_and_settled)) << usb.view().dump();
  EXPECT_EQ(usb.view().at("host"), "127.0.0.3");
  EXPECT_EQ(parse_usb_settings(read_text_file(folder / "usb.json"))->host, "127.0.0.3");
}

constexpr const char* nothing_found_text = "Geen X32 gevonden op wifi. Kies Zoek X32 op wifi om opnieuw te zoeken";

TEST_F(UsbWorkerEndToEnd, AnAddressSavedWithoutAnIdentityProvesNothingAboutMixersFound) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  usb::Settings settings;
  settings.host = "127.0.0.9";  // nobody answers there
  save_settings(settings);
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for([](const Json& v) { return v.at("status_error") != "" && attempt_over(v); }))
      << usb.view().dump();
  EXPECT_EQ(usb.view().at("status_error"), nothing_found_text);
  // The mixer was found and is listed, yet not used: with no saved identity there is nothing to
  // compare it with, so being the single one found is not enough here.
  EXPECT_EQ(usb.view().at("devices"), Json::array({"127.0.0.2"}));
  EXPECT_EQ(mixers[0].questions("/-stat/usbmounted"), 0);
}

TEST_F(UsbWorkerEndToEnd, AnotherMixerAtTheSavedAddressAsksForTheChoice) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  usb::Settings settings;
  settings.host = "127.0.0.2";
  // The mixer at this address does answer, but as FOH X32, so a matching address alone must not be
  // enough to connect.
  settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.06"};
  save_settings(settings);
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for([](const Json& v) { return v.at("status_error") != "" && attempt_over(v); }))
      << usb.view().dump();
  const Json view = usb.view();
  EXPECT_EQ(view.at("status_error"), nothing_found_text);
  EXPECT_EQ(view.at("choice_required"), true);
  EXPECT_EQ(view.at("connected"), false);
  // The saved choice survives the refusal unchanged, so the mixer it names can still be recognised
  // later.
  EXPECT_EQ(read_text_file(folder / "usb.json"), usb_settings_json(settings));
}

// An empty routing leaves the fake's own setting in place. The text also serves as the end
// condition: a wrong one shows up as a timeout with the view printed.
struct RefusedCase {
  const char* name;
  FakeMixerIdentity identity;
  std::string routing;
  std::string text;
};

class UsbWorkerRefusesAMixer : public UsbWorkerEndToEnd, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(UsbWorkerRefusesAMixer, ReportsItAndWritesNothing) {
  const auto& c = GetParam();
  FakeMixerGroup mixers({c.identity});
  // Set before the worker starts, as its first attempt may already read the routing.
  if (!c.routing.empty()) mixers[0].set_node("config/routing/IN", c.routing);
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for([&](const Json& v) { return v.at("status_error") == c.text && attempt_over(v); }))
      << usb.view().dump();
  EXPECT_EQ(usb.view().at("connected"), false);
  EXPECT_EQ(usb.view().at("devices"), Json::array({"127.0.0.2"}));
  EXPECT_EQ(read_text_file(folder / "usb.json"), "<missing>");
  EXPECT_FALSE(any_set(mixers[0]));
}

// Firmware 1.13 lies just under the lowest accepted 1.14. In the routing text only the second
// block, B1-8, differs in kind from the AN blocks around it, and that one block is enough for the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Mixers, UsbWorkerRefusesAMixer,
    ::testing::Values(RefusedCase{"aes50_inputs", {"FOH", "X32", "4.06"}, "AN1-8 B1-8 AN17-24 AN25-32", foh_text},
                      RefusedCase{"old_firmware", {"Oud", "X32", "1.13"}, "", "X32-firmware 1.14 of hoger vereist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbWorkerEndToEnd, TheStatusPollFollowsTheTape) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  usb::Settings settings;
  settings.takes = {{"/R_007.wav", "Intro"}};
  save_settings(settings);
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for(connected_and_settled));
  FakeMixer& mixer = mixers[0];
  // Connecting may already have polled the tape, so later counts are measured from this number and
  // not from zero.
  const int polls = mixer.questions("/-stat/tape/rtime");

  set_tape_status(mixer, FakeTapeStatus{1, 4, "/R_007.wav", 95, -3});
  // Real time passes here while the worker's clock stands still, so a poll timed by the system
  // clock could be caught.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(mixer.questions("/-stat/tape/rtime"), polls);  // 0.7 s have not passed on the worker's clock
  ASSERT_TRUE(advance_until(usb, [](const Json& v) { return v.at("state") == 4; })) << usb.view().dump();
  Json view = usb.view();
  EXPECT_EQ(view.at("file"), "/R_007.wav");
  EXPECT_EQ(view.at("title"), "Intro");
  EXPECT_EQ(view.at("elapsed"), 95);
  EXPECT_EQ(view.at("remaining"), 0);
  EXPECT_EQ(view.at("dropouts"), 2);
  EXPECT_EQ(view.at("notice"), "USB meldt 2 audio-uitval(len); controleer de opname");
  // Exactly one poll more: the clock stops moving once the view shows state 4, before another 0.7
  // s have gone by.
  EXPECT_EQ(mixer.questions("/-stat/tape/rtime"), polls + 1);

  // No session is held, so a missing stick shows only in the view, and the worker stays connected.
  set_tape_status(mixer, FakeTapeStatus{0, 0, "", 0, 0});
  ASSERT_TRUE(advance_until(usb, [](const Json& v) { return v.at("mounted") == false; })) << usb.view().dump();
  view = usb.view();
  EXPECT_EQ(view.at("state"), 0);
  EXPECT_EQ(view.at("title"), "");
  EXPECT_EQ(view.at("connected"), true);
}

TEST_F(UsbWorkerEndToEnd, AMixerThatFallsSilentIsSearchedAgain) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for(connected_and_settled));
  mixers[0].set_silent(true);
  // The clock has to be moved on, since the silence comes out only once another poll falls due.
  ASSERT_TRUE(advance_until(usb, [](const Json& v) { return v.at("reconnecting") == true; })) << usb.view().dump();
  EXPECT_EQ(usb.view().at("connected"), false);
  mixers[0].set_silent(false);
  ASSERT_TRUE(advance_until(usb, [](const Json& v) {
    return v.at("connected") == true && v.at("reconnecting") == false;
  })) << usb.view().dump();
}

TEST_F(UsbWorkerEndToEnd, AFullChannelSwitchesFollowingOff) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  mixers[0].set_silent(true);
  usb::Settings settings;
  settings.host = "127.0.0.2";
  save_settings(settings);
  // The worker asks the silent saved mixer first and takes no message meanwhile.
  RunningUsbPart usb(folder.path(), options_for(mixers));
  // The first datagram proves that the worker is busy asking. If the channel were filled earlier,
  // the worker could still take messages out and the count would not be exact.
  ASSERT_TRUE(mixers[0].wait_for_datagrams(1));
  usb.handle()->follow->store(true);
  // Fills the channel exactly, so there is no error yet. The Title after it is one too many, and
  // the failed delivery itself switches follow off and sets the error, which is why both are
  // checked without waiting.
  for (std::size_t i = 0; i < usb_channel_capacity; ++i) notify_usb_worker(usb.usb(), usb_message::Follow{true});
  EXPECT_EQ(usb.view().at("error"), "");
  notify_usb_worker(usb.usb(), usb_message::Title{Song{"veltar-recorder-1", "s", 1, "Intro", 1, 60}, clock.now()});
  EXPECT_FALSE(usb.handle()->follow->load());
  EXPECT_EQ(usb.view().at("error"), "USB-verwerking loopt achter; kies het nummer opnieuw wanneer Recorder klaar is");
}

TEST_F(UsbWorkerEndToEnd, APageCommandRunsOnTheWorker) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  RunningUsbPart usb(folder.path(), options_for(mixers));
  ASSERT_TRUE(usb.wait_for(connected_and_settled));
  // Success here means only that the command was accepted. The worker carries it out later, so the
  // result is awaited in the view and the file is read after busy has dropped.
  ASSERT_TRUE(queue_usb_command(usb.usb(), "usb_mode", Json{{"mode", "both"}}).ok());
  ASSERT_TRUE(usb.wait_for([](const Json& v) { return v.at("mode") == "both" && v.at("busy") == false; }))
      << usb.view().dump();
  EXPECT_EQ(parse_usb_settings(read_text_file(folder / "usb.json"))->mode, Mode::both);
}

// The recorder's start loads the USB part, and shutdown waits for its worker.
class RecorderWithUsb : public UsbWorkerEndToEnd {
 protected:
  // Runs the recorder's own start with two steps replaced: the profile step reports that there is
  // none, and the USB step loads with the address and port of the fake group.
  Result<RecorderService> start(const FakeMixerGroup& mixers) {
    RecorderStartOptions start;
    start.steps.load_suite_profile = [] { return ProfileOutcome(std::optional<Profile>{}); };
    UsbWorkerOptions worker;  // the real clock and a detached thread, as in the program
    worker.probe_target = mixers.broadcast();
    worker.mixer_port = mixers.port();
    start.steps.load_usb_store = [worker](const std::filesystem::path& data) { return load_usb_store(data, worker); };
    return start_recorder_core(folder / "settings.json", 0, start);
  }
  static bool connected(const RecorderService& service) {
    auto view = recorder_command(service, "state", Json::object());
    return view.ok() && view->at("usb").at("connected") == true;
  }
};

TEST_F(RecorderWithUsb, ClosingEndsTheWorkerWithinTheWait) {
  FakeMixerGroup mixers({{"FOH", "X32", "4.06"}});
  auto service = start(mixers);
  ASSERT_TRUE(service.ok()) << service.error();
  // The worker runs on the real clock here, so the wait needs a limit in real time. The ASSERT
  // after the loop tells a connection from a deadline that ran out.
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (!connected(*service) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(connected(*service));
  // Taken before the shutdown, so the flags can still be read afterwards whatever the service does
  // with its own handle.
  const auto usb = service->state->state.usb;

  const auto began = std::chrono::steady_clock::now();
  shutdown_core(*service);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2500ms);
  // Tells a worker that ended from a wait that merely ran out, which the time limit alone would
  // not show.
  EXPECT_TRUE(usb->done->load());
  EXPECT_TRUE(usb->stop->load());
  EXPECT_FALSE(usb->follow->load());
  EXPECT_EQ(recorder_command(*service, "state", Json::object()).error(), "Recorder sluit af");
}

TEST_F(RecorderWithUsb, ClosingCutsASearchShort) {
  // Version 1.0 is below the required 1.14, so the worker cannot connect and the shutdown meets it
  // without a mixer.
  FakeMixerGroup mixers({{"FOH", "X32", "1.0"}});  // heard, but never connected
  auto service = start(mixers);
  ASSERT_TRUE(service.ok()) << service.error();
  // Waits until the worker has sent something, so the shutdown comes during its work and not
  // before it has started.
  ASSERT_TRUE(mixers[0].wait_for_datagrams(1));
  const auto usb = service->state->state.usb;
  const auto began = std::chrono::steady_clock::now();
  shutdown_core(*service);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2500ms);
  EXPECT_TRUE(usb->done->load());
}

}  // namespace
}  // namespace veltar
