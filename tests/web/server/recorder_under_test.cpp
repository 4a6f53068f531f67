#include "tests/web/server/recorder_under_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "app/src/startup/framework_hooks.h"
#include "base/state_file.h"
#include "base/system_error.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "network/src/companion_link/companion_server.h"
#include "tests/peers/fake_mixer_links.h"
#include "tests/web/server/band_recorder_data.h"
#include "tests/web/server/launcher_stand_in.h"

namespace veltar::testing {
namespace {

// A UDP socket on a loopback port that the system chooses.
Result<int> bind_loopback_udp() {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return fail(last_system_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const std::string text = last_system_error();
    ::close(socket);
    return fail(text);
  }
  return socket;
}

std::uint16_t port_of(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The program's own dependencies for a start in the foreground, whose engine
// waits the test's time for an acknowledgement and, when given, reaches
// REAPER on another port than its own.
ApplicationDependencies foreground_dependencies(std::chrono::milliseconds ack_timeout,
                                                std::optional<std::uint16_t> reaper_port = std::nullopt) {
  ApplicationDependencies deps = default_application_dependencies();
  deps.is_background_start = [] { return false; };
  deps.recorder_core.steps.run_engine = [real = deps.recorder_core.steps.run_engine, reaper_port,
                                         ack_timeout](EngineLaunch launch) {
    if (reaper_port) launch.config.reaper_port = *reaper_port;
    launch.config.ack_timeout = ack_timeout;
    real(std::move(launch));
  };
  return deps;
}

}  // namespace

// The framework's handle for an application without a window.
class RecorderUnderTest::Handle : public AppHandle {
 public:
  explicit Handle(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}
  std::shared_ptr<FrameworkWindow> get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  Result<std::filesystem::path> app_data_dir() override { return data_folder_; }

 private:
  std::filesystem::path data_folder_;
};

RecorderUnderTest::RecorderUnderTest() = default;

Result<std::unique_ptr<RecorderUnderTest>> RecorderUnderTest::start(const RecorderUnderTestOptions& options) {
  std::unique_ptr<RecorderUnderTest> recorder(new RecorderUnderTest());
  if (auto opened = recorder->song_list_.open(); !opened) return opened.failure();
  if (options.band_network) return start_on_band_network(std::move(recorder), options);
  if (auto started = recorder->reaper_.start(); !started) return started.failure();

  // Tests run side by side, so the title port is one that is free now, not 17768.
  auto holder = bind_loopback_udp();
  if (!holder) return holder.failure();
  recorder->title_port_ = port_of(*holder);
  if (options.title_port_taken) {
    recorder->title_port_holder_ = *holder;
  } else {
    ::close(*holder);
  }

  // The recorder's own data folder, as the end-to-end tests give the program;
  // with it set, no sibling app is started either.
  const auto data_folder = recorder->folder_.path() / "recorder";
  ::setenv("VELTAR_RECORDER_DATA", data_folder.c_str(), 1);
  if (auto created = create_private_folder(data_folder); !created) return created.failure();
  Settings settings = default_settings();
  settings.host = "127.0.0.1";
  if (auto saved = save_settings(data_folder / "settings.json", settings); !saved) return saved.failure();

  // The mixing app is closed: its folder holds no endpoint.
  ::setenv("DRAUMEL_NATIVE_DATA", (recorder->folder_.path() / "draumel").c_str(), 1);
  if (auto started = recorder->start_song_list_app(); !started) return started.failure();

  // The program's engine, pointed at the fake REAPER's port instead of 8080.
  ApplicationDependencies deps = foreground_dependencies(options.ack_timeout, recorder->reaper_.port());
  deps.title_port = [port = recorder->title_port_] { return port; };
  if (options.usb) {
    if (auto set_up = recorder->set_up_console(data_folder); !set_up) return set_up.failure();
    // The worker talks to the fake console's port, and its search asks the
    // console directly instead of broadcasting on the machine's network.
    deps.recorder_core.steps.load_usb_store =
        [port = recorder->console_->endpoint().port](const std::filesystem::path& data) {
          UsbWorkerOptions worker;
          worker.mixer_port = port;
          worker.probe_target = {ipv4_loopback, port};
          worker.take_steps = usb_recording_steps();
          return load_usb_store(data, worker);
        };
    // Page tests run side by side: each server's sample link takes a port of its own.
    deps.recorder_core.steps.start_sample_link = [real = deps.recorder_core.steps.start_sample_link](
                                                     const std::shared_ptr<UsbHandle>& usb, const ClosingFlag& closing,
                                                     std::uint16_t) { return real(usb, closing, 0); };
  } else {
    // The recorder panel is tested without a USB part.
    deps.recorder_core.steps.load_usb_store = {};
  }
  if (options.willing_launcher) deps.recorder_core.runtime.reaper_start_watch = &watch_start_with_willing_launcher;
  if (auto set_up = recorder->set_up(std::move(deps), data_folder); !set_up) return set_up.failure();
  return recorder;
}

// The song-list app, as switching following on makes sure it runs: our own
// companion server in a folder of its own, awake for every wake request, that
// also answers the support panel's requests.
Status RecorderUnderTest::start_song_list_app() {
  const auto folder = folder_.path() / "vindrel";
  ::setenv("VELTAR_VOSK_DATA", folder.c_str(), 1);
  static SongListSupport* const support = new SongListSupport();
  song_list_support_ = support;
  auto song_list_link = start_companion_server(folder, AppId::vindrel,
                                               {.wake = [] { return success(); },
                                                .open = {},
                                                .query = [](const Query& query) { return support->answer(query); }});
  if (!song_list_link) return song_list_link.failure();
  static const CompanionLink* const song_list_app = new CompanionLink(std::move(*song_list_link));
  (void)song_list_app;
  return success();
}

Status RecorderUnderTest::set_up(ApplicationDependencies deps, const std::filesystem::path& data_folder) {
  // The update commands get a site and folders of their own, never the real ones.
  static UpdateWorld* const updates = new UpdateWorld(folder_.path() / "Downloads");
  if (auto started = updates->start(); !started) return started.failure();
  deps.updates = updates->dependencies();
  updates_ = updates;
  static AppContext* const app = new AppContext(std::move(deps));
  static Handle* const handle = new Handle(data_folder);
  app_ = app;
  handle_ = handle;
  hooks_ = make_app_hooks(*app);
  return hooks_.setup(*handle_);
}

// On its own host, the recorder has the machine's ports to itself: the
// engine's title port and REAPER's port are the program's own, and the USB
// worker searches by broadcast.
Result<std::unique_ptr<RecorderUnderTest>> RecorderUnderTest::start_on_band_network(
    std::unique_ptr<RecorderUnderTest> recorder, const RecorderUnderTestOptions& options) {
  const auto data_folder = options.data_folder.empty() ? recorder->folder_.path() / "recorder" : options.data_folder;
  ::setenv("VELTAR_RECORDER_DATA", data_folder.c_str(), 1);
  if (auto written = write_band_recorder_data(data_folder); !written) return written.failure();
  if (auto started = recorder->start_song_list_app(); !started) return started.failure();

  ApplicationDependencies deps = foreground_dependencies(options.ack_timeout);
  recorder->title_port_ = deps.title_port();
  if (auto set_up = recorder->set_up(std::move(deps), data_folder); !set_up) return set_up.failure();
  return recorder;
}

// A console with a stick, aux 7/8 sends and a recorder, whose record inputs
// take another source before a take, saved as the mixer last connected.
Status RecorderUnderTest::set_up_console(const std::filesystem::path& data_folder) {
  console_ = std::make_unique<FakeMixer>();
  add_aux_sends(*console_);
  stick_ = add_usb_stick(*console_);
  tape_ = add_usb_recorder(*console_);
  for (const char* path :
       {"/outputs/rec/01/src", "/outputs/rec/01/pos", "/outputs/rec/02/src", "/outputs/rec/02/pos"}) {
    console_->set(path, OscValue::from_int(20));
  }
  console_->set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_0.wav"));
  usb::Settings settings;
  settings.host = "127.0.0.1";
  const FakeMixerIdentity identity;
  settings.observed_mixer = ObservedMixer{identity.name, identity.model, identity.firmware};
  return save_usb_settings(data_folder / "usb.json", settings);
}

RecorderUnderTest::~RecorderUnderTest() {
  if (app_) hooks_.on_run_event(*handle_, RunEvent::exit);
  // The service's threads are detached; give them the time of one REAPER
  // request to see the closing flag and end before the process does.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  reaper_.stop();
  if (title_port_holder_ >= 0) ::close(title_port_holder_);
}

bool RecorderUnderTest::dispatch(CommandCall call) { return hooks_.invoke_handler(std::move(call)); }

}  // namespace veltar::testing
