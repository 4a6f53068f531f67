// The real application behind the page under test, without its window: the
// program's own wiring and hooks, set up on a fresh data folder, with the
// engine talking to a fake REAPER on loopback; the page's commands go to the
// application's own dispatcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/src/app_context/app_context.h"
#include "app/src/app_context/application_dependencies.h"
#include "app/src/framework/framework.h"
#include "base/result.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_reaper.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/peers/fake_usb_stick.h"
#include "tests/peers/title_sender.h"
#include "tests/support/temp_folder.h"
#include "tests/web/server/fake_update_routes.h"
#include "tests/web/server/song_list_support.h"

namespace veltar::testing {

struct RecorderUnderTestOptions {
  // How long the engine waits for REAPER to acknowledge a command.
  std::chrono::milliseconds ack_timeout{15000};
  // "start_reaper" meets a launcher that opens REAPER (instead of none paired).
  bool willing_launcher = false;
  // Another program holds the title port, so the engine runs without titles.
  bool title_port_taken = false;
  // The USB part runs, its worker connected to a fake console with a stick
  // (saved in "usb.json" as the mixer last used); without it the state's usb
  // stays null.
  bool usb = false;
  // The recorder on the virtual band network: none of the fakes above, the
  // program's own ports, broadcast and Mac search, and the band's data
  // folder (see band_recorder_data.h).
  bool band_network = false;
  // A data folder that outlives the process (a restart finds it); empty: a fresh one.
  std::filesystem::path data_folder;
};

// One per process.
class RecorderUnderTest {
 public:
  static Result<std::unique_ptr<RecorderUnderTest>> start(const RecorderUnderTestOptions& options);
  // Ends the way the program ends: the run loop's exit closes the service.
  ~RecorderUnderTest();
  RecorderUnderTest(const RecorderUnderTest&) = delete;
  RecorderUnderTest& operator=(const RecorderUnderTest&) = delete;

  // One page command, through the application's hooks; false for a name the
  // application does not take.
  bool dispatch(CommandCall call);

  FakeReaper& reaper() { return reaper_; }
  TitleSender& song_list() { return song_list_; }
  // The song-list app's answers to the support panel.
  SongListSupport& song_list_support() { return *song_list_support_; }
  std::uint16_t title_port() const { return title_port_; }
  // The fake console and its stick; null without the USB part.
  FakeMixer* console() { return console_.get(); }
  FakeUsbStick* stick() { return stick_.get(); }
  // The update commands' site and folders: never the real ones.
  UpdateWorld& updates() { return *updates_; }

 private:
  class Handle;

  RecorderUnderTest();
  static Result<std::unique_ptr<RecorderUnderTest>> start_on_band_network(std::unique_ptr<RecorderUnderTest> recorder,
                                                                          const RecorderUnderTestOptions& options);
  Status start_song_list_app();
  Status set_up(ApplicationDependencies deps, const std::filesystem::path& data_folder);
  Status set_up_console(const std::filesystem::path& data_folder);

  TempFolder folder_;
  FakeReaper reaper_;
  TitleSender song_list_;
  // Lives until the process ends: the stand-in's companion threads use it.
  SongListSupport* song_list_support_ = nullptr;
  std::uint16_t title_port_ = 0;
  int title_port_holder_ = -1;
  std::unique_ptr<FakeMixer> console_;
  std::shared_ptr<FakeUsbStick> stick_;
  std::shared_ptr<FakeUsbRecorder> tape_;
  UpdateWorld* updates_ = nullptr;  // lives until the process ends, like the application
  // Both live until the process ends, as in the program: detached threads use them to the last moment.
  Handle* handle_ = nullptr;
  AppContext* app_ = nullptr;
  AppHooks hooks_;
};

}  // namespace veltar::testing
