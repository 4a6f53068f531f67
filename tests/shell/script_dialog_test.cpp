// The page's questions in the real window under Xvfb: the window's own dialog
// holds the whole question and gives the page the answer the user chose.
// Driven from outside as a user would: keys (xdotool), and the text read back
// by selecting it, as a user copying it would (the X primary selection).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/src/usb/usb_settings.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/shell/child_process.h"
#include "tests/shell/program_in_display.h"
#include "tests/support/temp_folder.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ProgramProcess;
using testing::eventually;

constexpr auto answer_limit = 30s;
// The take panel's clock in the window at its first size, the page at its top.
constexpr const char* clock_x = "220";
constexpr const char* clock_y = "374";

class ScriptDialog : public testing::ProgramInDisplay {
 protected:
  void xdotool(const std::vector<std::string>& arguments) { run_tool("/usr/bin/xdotool", arguments); }
  void keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) xdotool({"key", "--clearmodifiers", name});
  }
  int dialogs() { return std::atoi(run_tool(VELTAR_X_WINDOW_TOOL, {"dialogs", window_title}).c_str()); }
  int colours_in_window() {
    const auto picture = (folder_ / "window.png").string();
    run_tool("/usr/bin/import", {"-window", main_window_, picture});
    return std::atoi(run_tool("/usr/bin/convert", {picture, "-format", "%k", "info:"}).c_str());
  }
  std::string selection() { return run_tool(VELTAR_X_WINDOW_TOOL, {"selection", "-"}); }

  // Every window with the program's title, the main window first.
  std::vector<std::string> window_ids() {
    ProgramProcess search("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", window_title},
                        {{"DISPLAY", display_.name()}}, folder_.path());
    std::vector<std::string> ids;
    if (search.wait_for_exit(10s) != std::optional<int>(0)) return ids;
    std::istringstream lines(search.standard_output());
    for (std::string line; std::getline(lines, line);) ids.push_back(line);
    return ids;
  }

  // The page's visible text, as selecting all of it gives. A click on a
  // spot with nothing to press drops the selection before (selecting all
  // again would not hand over the text anew) and after (the keyboard's way
  // through the page starts from the last click). The take panel's clock is
  // such a spot while the page is at its top, the left margin wherever it is
  // scrolled.
  std::string page_text(const char* x = clock_x, const char* y = clock_y) {
    xdotool({"windowfocus", "--sync", main_window_});
    xdotool({"mousemove", "--window", main_window_, x, y, "click", "1"});
    keys({"ctrl+a"});
    // The page takes the selection over once its process has handled the keys.
    std::string text;
    eventually([&] { return (text = selection()).rfind("VELTAR RECORDER", 0) == 0; }, answer_limit);
    xdotool({"click", "1"});
    return text;
  }
  bool page_shows(const std::vector<std::string>& texts) {
    const std::string text = page_text();
    for (const auto& wanted : texts) {
      if (text.find(wanted) == std::string::npos) return false;
    }
    return true;
  }

  // The line under the support panel's explanation: its status line, or the
  // first button when that line is empty.
  std::string support_status() {
    const std::string text = page_text("5", "300");
    const auto intro = text.find("er worden geen mixerinstellingen gewijzigd.\n");
    if (intro == std::string::npos) return "<no panel>";
    const auto start = text.find('\n', intro) + 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  // Focuses the dialog's text, which selects all of it, and reads it back.
  std::string dialog_text() {
    const auto ids = window_ids();
    if (ids.size() != 2) return "<" + std::to_string(ids.size()) + " windows>";
    xdotool({"windowfocus", "--sync", ids[0] == main_window_ ? ids[1] : ids[0]});
    keys({"Tab"});
    std::string text;
    eventually([&] { return !(text = selection()).empty() && text.find("Diagnose naar") == 0; }, answer_limit);
    return text;
  }

  // A console without a stick, saved in "usb.json": the USB part connects at
  // once and stays idle, so the page's controls before the settings keep
  // their order while the keys pass them. Only in the sealed run.
  void connect_console() {
    if (!testing::running_sealed()) return;
    testing::FakeMixerOptions options;
    options.address = testing::loopback_host(2);
    options.port = 10023;
    console_ = std::make_unique<testing::FakeMixer>(std::move(options));
    console_->set("/-stat/usbmounted", OscValue::from_int(0));
    usb::Settings settings;
    settings.mode = Mode::reaper;
    settings.host = "127.0.0.2";
    std::filesystem::create_directories(data_);
    testing::write_text_file(data_ / "usb.json", usb_settings_json(settings));
  }

  // From the take panel's clock (the last click), keys only: past the REAPER
  // start button lies "Mac en verbinding" (the evening's and the USB pane's
  // buttons are off without REAPER and without a stick), which opens; past
  // Mac search, address and OPSLAAN the support panel's heading, which opens;
  // then DIAGNOSE BEKIJKEN and DIAGNOSE STUREN. The controls above the clock
  // are left out: the USB part's own reconnects on a busy machine switch them
  // off now and then. Keys reach the page in order: nothing to wait for.
  void ask() { keys({"Tab", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "space", "Tab", "Tab", "space"}); }

  std::string main_window_;
  std::unique_ptr<testing::FakeMixer> console_;
};

// Each answer on a fresh window: reading the page moves its focus, and the
// keyboard's way to the button starts from the page's top.
TEST_F(ScriptDialog, TheDiagnoseQuestionIsReadWholeAndAnsweredAsChosen) {
  const std::string question = "Diagnose naar " + std::string(build::download_host) +
                               " sturen? Alleen versies, verbindingsstatus en gefilterde fouten. Geen songteksten of "
                               "toegangscodes. Dit gebruikt zo nodig de mobiele Tolm. Korbelt kan hiervoor op de "
                               "achtergrond starten.";
  const struct {
    const char* key;
    bool sent;
  } answers[] = {{"Escape", false}, {"Return", true}};
  connect_console();
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.key);
    auto program = start();
    ASSERT_TRUE(eventually(
        [&] {
          const auto ids = window_ids();
          if (ids.empty()) return false;
          main_window_ = ids.front();
          return true;
        },
        start_limit))
        << program->standard_error();
    // The page drawn (a blank view has a colour or two), the first state
    // shown, and the USB part settled.
    ASSERT_TRUE(eventually([&] { return colours_in_window() > 20; }, start_limit)) << "the page was never drawn";
    ASSERT_TRUE(eventually([&] { return page_shows({"REAPER STARTEN OP MAC", "Geen USB-stick"}); }, start_limit));

    ask();
    ASSERT_TRUE(eventually([&] { return dialogs() == 1; }, answer_limit)) << "no dialog of the window's own\n" << page_text("5", "300");
    EXPECT_EQ(dialog_text(), question);
    std::filesystem::create_directories(VELTAR_PAGE_ARTIFACTS);
    run_tool("/usr/bin/import", {"-window", "root", "-crop", "440x760+0+0",
                                 std::string(VELTAR_PAGE_ARTIFACTS) + "/diagnose-question-window.png"});
    keys({answer.key});
    ASSERT_TRUE(eventually([&] { return dialogs() == 0; }, answer_limit));
    if (answer.sent) {
      // The send starts (and here, with no song-list app to start, ends with its error).
      // The page writes its status line before it asks the program anything.
      const std::string status = support_status();
      EXPECT_NE(status, "DIAGNOSE BEKIJKEN");
      EXPECT_NE(status, "<no panel>") << page_text("5", "300");
    } else {
      // Keys reach the page only after its script has taken the answer: nothing sent, no status.
      EXPECT_EQ(support_status(), "DIAGNOSE BEKIJKEN");
    }

    run_tool(VELTAR_X_WINDOW_TOOL, {"close", window_title});
    EXPECT_EQ(program->wait_for_exit(30s), std::optional<int>(0));
    EXPECT_EQ(program->standard_error(), "");
  }
}

}  // namespace
}  // namespace veltar
