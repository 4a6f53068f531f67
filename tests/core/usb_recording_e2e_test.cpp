// USB takes of the whole recorder: the service, its USB worker on its thread,
// the engine handing over songs, real files and a fake console with a USB
// recorder on a loopback address of the sealed test network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_session_take_back.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_tape_status.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/peers/title_sender.h"
#include "tests/support/child_process.h"
#include "tests/support/journal_first_watch.h"
#include "tests/support/osc_int.h"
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

const char* const routing_paths[] = {"/outputs/rec/01/src", "/outputs/rec/01/pos", "/outputs/rec/02/src",
                                     "/outputs/rec/02/pos"};
const std::int32_t routing_targets[] = {1, 8, 2, 8};
constexpr std::int32_t routing_before = 20;  // the recorder inputs take another source before a take

using testing::i;

// A UDP port that was free a moment ago, for the engine's titles.
std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The console at 127.0.0.2, saved in "usb.json" with record target "usb", so
// the worker connects to it without searching. The console checks, for every
// routing set it receives, that the journal naming it is already on disk.
class UsbRecordingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::running_sealed()) GTEST_SKIP() << "the USB worker is run only inside scripts/sealed.sh";
    for (const char* path : routing_paths) mixer.set(path, i(routing_before));
    mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_0.wav"));
    usb::Settings settings;
    settings.host = "127.0.0.2";
    settings.observed_mixer = ObservedMixer{"FOH", "X32", "4.06"};
    settings.mode = Mode::usb;
    write_text_file(folder.path() / "usb.json", usb_settings_json(settings));
    // REAPER's address is this machine, where nothing answers at once.
    ASSERT_TRUE(save_settings(folder.path() / "settings.json", Settings{"127.0.0.1", new_uuid_v4(), 1}).ok());
  }

  FakeMixerOptions console() {
    FakeMixerOptions options;
    options.address = testing::loopback_host(2);
    options.on_datagram = journal_first.observer();
    return options;
  }

  // The recorder as the program starts it, with or without its engine.
  Result<RecorderService> start(std::uint16_t title_port = 0, bool with_engine = false) {
    return start_recorder_core(folder.path() / "settings.json", title_port,
                               testing::usb_console_start(mixer.endpoint().port, with_engine));
  }

  static Json usb_view(const RecorderService& service) { return testing::service_usb_view(service); }
  static bool wait_for(const RecorderService& service, const std::function<bool(const Json&)>& test,
                       std::chrono::milliseconds limit = 10s) {
    return testing::wait_for_usb_view(service, test, limit);
  }
  static bool settled(const Json& view) { return testing::usb_settled(view); }
  static bool connected(const Json& view) { return testing::usb_connected(view); }

  static bool recording(const Json& view) { return view.at("owned") == true && settled(view); }
  static bool released(const Json& view) { return view.at("owned") == false && settled(view); }

  // Waits for the console, clears its log, and records a take from the page.
  ::testing::AssertionResult connect_and_record(const RecorderService& service, const std::string& title) {
    if (!wait_for(service, connected)) return ::testing::AssertionFailure() << usb_view(service).dump();
    mixer.clear_log();
    if (auto queued = recorder_command(service, "usb_record", Json{{"title", title}}); !queued) {
      return ::testing::AssertionFailure() << queued.error();
    }
    if (!wait_for(service, recording)) return ::testing::AssertionFailure() << usb_view(service).dump();
    return ::testing::AssertionSuccess();
  }

  void expect_routing_restored() {
    for (const char* path : routing_paths) EXPECT_EQ(*mixer.value(path), i(routing_before)) << path;
    EXPECT_EQ(read_text_file(folder.path() / usb_session_file_name), "null");
  }
  std::vector<std::string> saved_titles() {
    auto saved = parse_usb_settings(read_text_file(folder.path() / "usb.json"));
    std::vector<std::string> titles;
    if (saved.ok()) {
      for (const auto& take : saved->takes) titles.push_back(take.title);
    }
    return titles;
  }

  TempFolder folder;
  testing::JournalFirstWatch journal_first{folder.path() / usb_session_file_name, [](std::string_view address) {
                                             return address.starts_with("/outputs/rec/");
                                           }};
  FakeMixer mixer{console()};
  std::shared_ptr<testing::FakeUsbRecorder> recorder = testing::add_usb_recorder(mixer);
};

TEST_F(UsbRecordingEndToEnd, APageTakeIsRecordedStoppedSavedAndTheRoutingRestored) {
  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(connect_and_record(*service, "Openingsnummer"));
  Json view = usb_view(*service);
  EXPECT_EQ(view.at("error"), "");
  EXPECT_EQ(view.at("notice"), recording_notice);
  EXPECT_EQ(journal_first.sets_before_journal(), 0);
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(mixer.sets(routing_paths[n]), std::vector<OscValue>{i(routing_targets[n])}) << routing_paths[n];
  }
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(4)});
  const std::string journal = read_text_file(folder.path() / usb_session_file_name);
  EXPECT_NE(journal.find("\"/VELTAR/R_1.wav\""), std::string::npos) << journal;

  ASSERT_TRUE(recorder_command(*service, "usb_stop", Json::object()).ok());
  ASSERT_TRUE(wait_for(*service, released));
  view = usb_view(*service);
  EXPECT_EQ(view.at("error"), "");
  EXPECT_EQ(view.at("recovery"), false);
  EXPECT_EQ(view.at("last"), (Json{{"file", "/VELTAR/R_1.wav"}, {"title", "Openingsnummer"}}));
  EXPECT_EQ(saved_titles(), std::vector<std::string>{"Openingsnummer"});
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), (std::vector<OscValue>{i(4), i(0)}));
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(mixer.sets(routing_paths[n]), (std::vector<OscValue>{i(routing_targets[n]), i(routing_before)}));
  }
  expect_routing_restored();
  shutdown_core(*service);
}

TEST_F(UsbRecordingEndToEnd, AnnouncedSongsBecomeTakesEachRestoredBeforeTheNext) {
  const std::uint16_t title_port = free_udp_port();
  auto service = start(title_port, true);
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(wait_for(*service, connected)) << usb_view(*service).dump();
  const auto usb = service->state->state.usb;
  ASSERT_TRUE(recorder_command(*service, "enable", Json{{"enabled", true}}).ok());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!usb->follow->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(usb->follow->load());
  mixer.clear_log();

  testing::TitleSender sender;
  ASSERT_TRUE(sender.open().ok());
  Song song = testing::example_song();
  // The first announcement only says where the evening stands; each next one is a new song.
  const char* titles[] = {"Soundcheck", "Een", "Twee", "Drie"};
  for (const char* title : titles) {
    song.title = title;
    ++song.event;
    ASSERT_TRUE(sender.send_song(title_port, song).ok());
    ASSERT_TRUE(sender.receive_reply(2s).has_value()) << title;
    if (std::string(title) == "Soundcheck") continue;
    ASSERT_TRUE(wait_for(*service,
                         [&](const Json& v) { return v.at("owned") == true && v.at("title") == title && settled(v); }))
        << title << " " << usb_view(*service).dump();
  }
  ASSERT_TRUE(recorder_command(*service, "usb_stop", Json::object()).ok());
  ASSERT_TRUE(wait_for(*service, released));

  EXPECT_EQ(usb_view(*service).at("error"), "");
  EXPECT_EQ(saved_titles(), (std::vector<std::string>{"Een", "Twee", "Drie"}));
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), (std::vector<OscValue>{i(4), i(0), i(4), i(0), i(4), i(0)}));
  for (std::size_t n = 0; n < 4; ++n) {
    const OscValue on = i(routing_targets[n]);
    const OscValue off = i(routing_before);
    EXPECT_EQ(mixer.sets(routing_paths[n]), (std::vector<OscValue>{on, off, on, off, on, off})) << routing_paths[n];
  }
  EXPECT_EQ(journal_first.sets_before_journal(), 0);
  expect_routing_restored();
  shutdown_core(*service);
}

TEST_F(UsbRecordingEndToEnd, ATakeStoppedOnTheConsoleIsStillSavedAndRestoredWithoutAStopCommand) {
  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(connect_and_record(*service, "Akoestisch"));
  mixer.clear_log();

  mixer.set("/-stat/tape/state", i(0));  // the technician pressed stop on the console
  ASSERT_TRUE(wait_for(*service, released)) << usb_view(*service).dump();
  EXPECT_EQ(usb_view(*service).at("error"), "");
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  EXPECT_EQ(saved_titles(), std::vector<std::string>{"Akoestisch"});
  expect_routing_restored();
  shutdown_core(*service);
}

TEST_F(UsbRecordingEndToEnd, ClosingWhileRecordingStopsTheTakeAndRestoresBeforeTheWaitIsOver) {
  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(connect_and_record(*service, "Toegift"));
  const auto usb = service->state->state.usb;

  shutdown_core(*service);
  // shutdown_core waits at most 2.5 s for the worker; it finished within it
  EXPECT_TRUE(usb->done->load());
  EXPECT_EQ(*mixer.value("/-stat/tape/state"), i(0));
  EXPECT_EQ(saved_titles(), std::vector<std::string>{"Toegift"});
  expect_routing_restored();
}

// Starts the recorder in a process of its own, records a take titled
// "Onderbroken" and kills the process in the middle of it.
void kill_recorder_mid_take(const std::filesystem::path& folder, const FakeMixer& mixer) {
  const auto child_program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "usb_recording_child";
  ChildProcess child({child_program.string(), folder.string(), std::to_string(mixer.endpoint().port), "Onderbroken"});
  ASSERT_EQ(child.read_line(15s), "recording");
  child.kill_now();
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  EXPECT_EQ(*mixer.value("/-stat/tape/state"), i(4));
  EXPECT_EQ(*mixer.value("/outputs/rec/01/src"), i(1));
  const std::string journal = read_text_file(folder / usb_session_file_name);
  EXPECT_NE(journal.find("\"/VELTAR/R_1.wav\""), std::string::npos) << journal;
}

// The recorder is killed in the middle of a take and started again while the
// console still records it: the take is the program's again, with its title
// and notice, so STOP ends it, saves it once and puts the routing back.
TEST_F(UsbRecordingEndToEnd, AKilledRecorderTakesItsRunningTakeBackAtTheNextStartAndStopsIt) {
  kill_recorder_mid_take(folder.path(), mixer);
  if (HasFatalFailure()) return;

  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(wait_for(*service, [](const Json& v) { return recording(v) && v.at("connected") == true; }))
      << usb_view(*service).dump();
  Json view = usb_view(*service);
  EXPECT_EQ(view.at("recovery"), false);
  EXPECT_EQ(view.at("title"), "Onderbroken");
  EXPECT_EQ(view.at("notice"), recording_notice);
  mixer.clear_log();

  ASSERT_TRUE(recorder_command(*service, "usb_stop", Json::object()).ok());
  ASSERT_TRUE(wait_for(*service, released)) << usb_view(*service).dump();
  view = usb_view(*service);
  EXPECT_EQ(view.at("error"), "");
  EXPECT_EQ(view.at("notice"), "");
  EXPECT_EQ(view.at("recovery"), false);
  EXPECT_EQ(view.at("last"), (Json{{"file", "/VELTAR/R_1.wav"}, {"title", "Onderbroken"}}));
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(0)});
  EXPECT_EQ(saved_titles(), std::vector<std::string>{"Onderbroken"});
  for (const char* path : routing_paths) EXPECT_EQ(mixer.sets(path), std::vector<OscValue>{i(routing_before)});
  expect_routing_restored();
  shutdown_core(*service);
}

// Killed mid-take, and by the next start someone recorded another file on the
// console: that recording is not the program's. The page says to stop it on
// the console first; once it is stopped, "Herstel" puts the routing back.
TEST_F(UsbRecordingEndToEnd, AfterAKillAnotherRecordingOnTheConsoleIsLeftAloneAndTheRestoreWaitsForIt) {
  kill_recorder_mid_take(folder.path(), mixer);
  if (HasFatalFailure()) return;
  mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_9.wav"));

  auto service = start();
  ASSERT_TRUE(service.ok()) << service.error();
  ASSERT_TRUE(wait_for(*service, connected)) << usb_view(*service).dump();
  Json view = usb_view(*service);
  EXPECT_EQ(view.at("recovery"), true);
  EXPECT_EQ(view.at("owned"), false);
  EXPECT_EQ(view.at("notice"), stop_on_console_first_notice);
  mixer.clear_log();

  // Nothing is stopped or put back while the console still records.
  for (const char* command : {"usb_stop", "usb_recover"}) {
    ASSERT_TRUE(recorder_command(*service, command, Json::object()).ok());
    ASSERT_TRUE(wait_for(*service, settled));
    EXPECT_EQ(usb_view(*service).at("error"), tape_busy_text) << command;
  }
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  for (const char* path : routing_paths) EXPECT_TRUE(mixer.sets(path).empty()) << path;

  mixer.set("/-stat/tape/state", i(0));
  ASSERT_TRUE(recorder_command(*service, "usb_recover", Json::object()).ok());
  ASSERT_TRUE(wait_for(*service, [](const Json& v) { return v.at("recovery") == false && settled(v); }))
      << usb_view(*service).dump();
  view = usb_view(*service);
  EXPECT_EQ(view.at("error"), "");
  EXPECT_EQ(view.at("notice"), "");
  for (const char* path : routing_paths) EXPECT_EQ(mixer.sets(path), std::vector<OscValue>{i(routing_before)});
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  expect_routing_restored();
  shutdown_core(*service);
}

}  // namespace
}  // namespace veltar
