// The recorder page in the real program's window under Xvfb, used the way a
// user would: with the mouse and the keyboard (xdotool), looked at from
// outside (ImageMagick), and judged by what the program then writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/src/settings/settings.h"
#include "core/src/usb/usb_settings.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/shell/child_process.h"
#include "tests/shell/program_in_display.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ProgramProcess;
using testing::eventually;

class PageInWindow : public testing::ProgramInDisplay {
 protected:

  std::string window_id() {
    ProgramProcess search("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", window_title},
                        {{"DISPLAY", display_.name()}}, folder_.path());
    if (search.wait_for_exit(10s) != std::optional<int>(0)) return "";
    const std::string out = search.standard_output();
    return out.substr(0, out.find('\n'));
  }

  // How many colours the window shows: a blank view has one or two, the page many.
  int colours_in_window(const std::string& window) {
    const auto picture = (folder_ / "window.png").string();
    run_tool("/usr/bin/import", {"-window", window, picture});
    return std::atoi(run_tool("/usr/bin/convert", {picture, "-format", "%k", "info:"}).c_str());
  }

  void keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) run_tool("/usr/bin/xdotool", {"key", "--clearmodifiers", name});
  }

  // A console at 127.0.0.2 on the mixer's own port, saved in "usb.json", so
  // the program's USB worker connects at once and searches no further (a
  // search shows the USB part busy, which disables the record-target choice
  // and the follow switch for its two seconds). Only in the sealed run, where
  // that address and port are this test's own.
  void connect_console(Mode mode, bool stick_in) {
    if (!testing::running_sealed()) return;
    testing::FakeMixerOptions options;
    options.address = testing::loopback_host(2);
    options.port = 10023;
    console_ = std::make_unique<testing::FakeMixer>(std::move(options));
    console_->set("/-stat/usbmounted", OscValue::from_int(stick_in ? 1 : 0));
    usb::Settings settings;
    settings.mode = mode;
    settings.host = "127.0.0.2";
    std::filesystem::create_directories(data_);
    testing::write_text_file(data_ / "usb.json", usb_settings_json(settings));
  }

  std::unique_ptr<testing::FakeMixer> console_;
};

// The Mac address typed into the page reaches the recorder's settings file.
// The keyboard's way to the field passes the REAPER start button, which the
// page shows only once the bridge has answered its "state" poll (no REAPER is
// connected here): without that answer the keys land elsewhere and nothing is
// saved.
TEST_F(PageInWindow, ThePagesStatePollIsAnsweredAndItsHostReachesTheSettings) {
  // Without a stick every button of the USB pane is off, so the keys pass it.
  connect_console(Mode::reaper, false);
  auto program = start();
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = window_id()).empty(); }, start_limit)) << program->standard_error();
  ASSERT_TRUE(eventually([&] { return colours_in_window(window) > 20; }, start_limit)) << "the page was never drawn";
  // A few polls of 300 ms, to be sure the first answer has been drawn.
  std::this_thread::sleep_for(2s);

  // The gear in the page's top right corner opens "Mac en verbinding" and takes the focus.
  run_tool("/usr/bin/xdotool", {"mousemove", "--window", window, "398", "42", "click", "1"});
  // Target choice, follow switch, REAPER start button, section heading, Mac search, address field.
  keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a"});
  run_tool("/usr/bin/xdotool", {"type", "--delay", "20", "smoke-mac.local"});
  // On to OPSLAAN, and press it.
  keys({"Tab", "space"});

  std::optional<Settings> settings;
  EXPECT_TRUE(eventually(
      [&] {
        settings = parse_settings(testing::read_text_file(data_ / "settings.json"));
        return settings && settings->host == "smoke-mac.local";
      },
      20s))
      << (settings ? settings->host : "no settings");

  run_tool(VELTAR_X_WINDOW_TOOL, {"close", window_title});
  EXPECT_EQ(program->wait_for_exit(30s), std::optional<int>(0));
  EXPECT_EQ(program->standard_error(), "");
}

// The USB pane in the real window, with the record target "both" saved and
// the console connected: the page is scrolled down to the pane and the
// window's picture is kept in the build folder, for a person to look at.
TEST_F(PageInWindow, TheUsbPaneIsDrawnInTheWindow) {
  connect_console(Mode::both, true);
  auto program = start();
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = window_id()).empty(); }, start_limit)) << program->standard_error();
  ASSERT_TRUE(eventually([&] { return colours_in_window(window) > 20; }, start_limit)) << "the page was never drawn";
  std::this_thread::sleep_for(2s);

  // A click on the page's title gives the page the keys; Page Down brings the pane up.
  run_tool("/usr/bin/xdotool", {"mousemove", "--window", window, "60", "42", "click", "1"});
  keys({"Next"});
  std::this_thread::sleep_for(1s);
  std::filesystem::create_directories(VELTAR_PAGE_ARTIFACTS);
  const std::string picture = std::string(VELTAR_PAGE_ARTIFACTS) + "/usb-pane-window.png";
  run_tool("/usr/bin/import", {"-window", window, picture});
  EXPECT_GT(std::atoi(run_tool("/usr/bin/convert", {picture, "-format", "%k", "info:"}).c_str()), 20);

  run_tool(VELTAR_X_WINDOW_TOOL, {"close", window_title});
  EXPECT_EQ(program->wait_for_exit(30s), std::optional<int>(0));
  EXPECT_EQ(program->standard_error(), "");
}

}  // namespace
}  // namespace veltar
