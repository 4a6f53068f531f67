// The real recorder behind the page under test: the recorder service started
// on a fresh data folder, its engine talking to a fake REAPER on loopback, and
// the application's command dispatcher in front of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/src/lib/blocking_pool.h"
#include "app/src/lib/framework.h"
#include "base/result.h"
#include "core/src/lib/recorder_service.h"
#include "tests/peers/fake_reaper.h"
#include "tests/peers/title_sender.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

struct RecorderUnderTestOptions {
  // How long the engine waits for REAPER to acknowledge a command.
  std::chrono::milliseconds ack_timeout{15000};
  // "start_reaper" meets a launcher that opens REAPER (instead of none paired).
  bool willing_launcher = false;
  // Another program holds the title port, so the engine runs without titles.
  bool title_port_taken = false;
};

class RecorderUnderTest {
 public:
  static Result<std::unique_ptr<RecorderUnderTest>> start(const RecorderUnderTestOptions& options);
  // Shuts the service down the way the program does when its window closes.
  ~RecorderUnderTest();
  RecorderUnderTest(const RecorderUnderTest&) = delete;
  RecorderUnderTest& operator=(const RecorderUnderTest&) = delete;

  // One page command; false for a name the application does not take.
  bool dispatch(CommandCall call);

  FakeReaper& reaper() { return reaper_; }
  TitleSender& song_list() { return song_list_; }
  std::uint16_t title_port() const { return title_port_; }

 private:
  RecorderUnderTest() = default;

  TempFolder folder_;
  FakeReaper reaper_;
  TitleSender song_list_;
  std::uint16_t title_port_ = 0;
  int title_port_holder_ = -1;
  std::optional<RecorderService> service_;
  BlockingPool pool_;
};

}  // namespace veltar::testing
