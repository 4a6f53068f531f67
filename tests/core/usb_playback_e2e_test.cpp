// Playback from the stick with the whole recorder: the service, its USB worker
// on its thread, real files, and a fake console with a stick, aux 7/8 sends
// and links on a loopback address of the sealed test network.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/uuid.h"
#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_playback.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_tape_status.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/peers/fake_mixer_links.h"
#include "tests/peers/fake_usb_stick.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_service_view.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

const Json first_take{{"index", 3}, {"name", "R_1.wav"}};

// The console at 127.0.0.2, saved in "usb.json", so the worker connects to
// it without searching.
class UsbPlaybackEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::running_sealed()) GTEST_SKIP() << "the USB worker is run only inside scripts/sealed.sh";
    usb::Settings settings;
    settings.host = "127.0.0.2";
    settings.observed_mixer = ObservedMixer{"FOH", "X32", "4.06"};
    write_text_file(folder.path() / "usb.json", usb_settings_json(settings));
    ASSERT_TRUE(save_settings(folder.path() / "settings.json", Settings{"127.0.0.1", new_uuid_v4(), 1}).ok());
  }

  static FakeMixerOptions console() {
    FakeMixerOptions options;
    options.address = testing::loopback_host(2);
    return options;
  }

  Result<RecorderService> start() {
    return start_recorder_core(folder.path() / "settings.json", 0, testing::usb_console_start(mixer.endpoint().port));
  }

  static Json usb_view(const RecorderService& service) { return testing::service_usb_view(service); }
  static bool wait_for(const RecorderService& service, const std::function<bool(const Json&)>& test,
                       std::chrono::milliseconds limit = 10s) {
    return testing::wait_for_usb_view(service, test, limit);
  }
  static bool settled(const Json& view) { return testing::usb_settled(view); }
  static bool connected(const Json& view) { return testing::usb_connected(view); }
  static bool restored_view(const Json& view) { return view.at("recovery") == false && settled(view); }

  // Connected again and owning a playback, with nothing left to do.
  static bool playing_back(const Json& view) {
    return connected(view) && view.at("owned") == true && view.at("listening") == true;
  }
  // STOP from the page: sent once, and every setting of the playback back.
  void stop_and_expect_restored(const RecorderService& service) {
    mixer.clear_log();
    ASSERT_TRUE(recorder_command(service, "usb_stop", Json::object()).ok());
    ASSERT_TRUE(wait_for(service, [](const Json& v) { return v.at("owned") == false && restored_view(v); }))
        << usb_view(service).dump();
    EXPECT_EQ(usb_view(service).at("error"), "");
    EXPECT_EQ(usb_view(service).at("notice"), "");
    EXPECT_EQ(mixer.sets(tape_state_address), std::vector<OscValue>{OscValue::from_int(0)});
    expect_restored();
  }

  void expect_restored() {
    EXPECT_TRUE(aux_as_before());
    EXPECT_EQ(read_text_file(folder.path() / usb_session_file_name), "null");
  }
  ::testing::AssertionResult aux_as_before() const {
    for (const auto& [address, value] : testing::aux_send_defaults({})) {
      if (!(mixer.value(address) == value)) return ::testing::AssertionFailure() << address;
    }
    return ::testing::AssertionSuccess();
  }

  TempFolder folder;
  FakeMixer mixer{console()};
  std::shared_ptr<testing::FakeUsbStick> stick = [this] {
    testing::add_aux_sends(mixer);
    return testing::add_usb_stick(mixer);
  }();
};

// The recorder is killed while a take plays back and started again while the
// console still plays it into the in-ear mixes: the playback is the
// program's again, so STOP ends it and puts every setting back.
TEST_F(UsbPlaybackEndToEnd, AKilledPlaybackIsTakenBackAtTheNextStartAndItsStopRestores) {
  const auto child_program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "usb_recording_child";
  {
    ChildProcess child({child_program.string(), folder.path().string(), std::to_string(mixer.endpoint().port), "-",
                        "usb_play", first_take.dump()});
    ASSERT_EQ(child.read_line(15s), "owned");
    child.kill_now();
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
  }
  EXPECT_EQ(*mixer.value(tape_state_address), OscValue::from_int(2));
  EXPECT_EQ(*mixer.value("/auxin/07/mix/st"), OscValue::from_int(0));
  const std::string journal = read_text_file(folder.path() / usb_session_file_name);
  EXPECT_NE(journal.find("\"kind\":\"play\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("\"/R_1.wav\""), std::string::npos) << journal;

  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(wait_for(*service, playing_back)) << usb_view(*service).dump();
  EXPECT_EQ(usb_view(*service).at("recovery"), false);
  EXPECT_EQ(usb_view(*service).at("notice"), take_playback_notice);
  stop_and_expect_restored(*service);
  shutdown_core(*service);
}

// A take that plays to its end is noticed by the poll, which restores.
TEST_F(UsbPlaybackEndToEnd, APlaybackThatEndsOnTheConsoleIsRestoredByThePoll) {
  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(wait_for(*service, connected)) << usb_view(*service).dump();
  stick->end_playback_after(3);
  ASSERT_TRUE(recorder_command(*service, "usb_play", first_take).ok());
  ASSERT_TRUE(wait_for(*service, [](const Json& v) { return v.at("owned") == false && restored_view(v); }))
      << usb_view(*service).dump();
  EXPECT_EQ(usb_view(*service).at("error"), "");
  EXPECT_EQ(usb_view(*service).at("notice"), "");
  EXPECT_EQ(mixer.sets("/-action/recselect"), std::vector<OscValue>{OscValue::from_int(3)});
  expect_restored();
  shutdown_core(*service);
}

// The console drops off the wifi for a while during a playback: the link and
// the ownership go with it; when the console answers again and still plays the
// take, the playback is the program's again and STOP ends it and restores.
TEST_F(UsbPlaybackEndToEnd, APlaybackThroughAConsoleGapIsTakenBackAndItsStopRestores) {
  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(wait_for(*service, connected)) << usb_view(*service).dump();
  ASSERT_TRUE(recorder_command(*service, "usb_play", first_take).ok());
  ASSERT_TRUE(wait_for(*service, playing_back));

  mixer.silence_for(2s);
  ASSERT_TRUE(wait_for(*service, [](const Json& v) { return v.at("connected") == false; }));
  EXPECT_EQ(usb_view(*service).at("owned"), false);
  ASSERT_TRUE(wait_for(*service, playing_back)) << usb_view(*service).dump();
  EXPECT_EQ(usb_view(*service).at("recovery"), false);
  EXPECT_EQ(usb_view(*service).at("notice"), take_playback_notice);
  stop_and_expect_restored(*service);
  shutdown_core(*service);
}

}  // namespace
}  // namespace veltar
