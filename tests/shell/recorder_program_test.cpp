// The real program in a real (virtual) X display, looked at from outside as a
// user's desktop would: its window, its files, its lock and its exit codes.
#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "base/uuid.h"
#include "core/src/settings/settings.h"
#include "tests/shell/child_process.h"
#include "tests/shell/program_in_display.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ProgramProcess;

// Whether the lock file is locked by another process right now.
bool lock_is_held(const std::filesystem::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

class RecorderProgram : public testing::ProgramInDisplay {
 protected:
  std::string window_tool(const std::string& command) {
    ProgramProcess tool(VELTAR_X_WINDOW_TOOL, {command, window_title}, {{"DISPLAY", display_.name()}}, folder_.path());
    const auto code = tool.wait_for_exit(10s);
    EXPECT_EQ(code, std::optional<int>(0)) << tool.standard_error();
    return tool.standard_output();
  }
  int windows() { return std::atoi(window_tool("count").c_str()); }
};

TEST_F(RecorderProgram, ShowsItsWindowWritesDefaultSettingsAndEndsWhenClosed) {
  auto program = start();
  ASSERT_TRUE(eventually([&] { return windows() == 1; }, start_limit)) << program->standard_error();
  EXPECT_EQ(window_tool("geometry"), "440x760\n");

  const auto settings = parse_settings(testing::read_text_file(data_ / "settings.json"));
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->host, "192.168.88.98");
  EXPECT_TRUE(is_canonical_uuid_v4(settings->client)) << settings->client;
  EXPECT_EQ(settings->next_seq, 1u);
  EXPECT_TRUE(lock_is_held(data_ / "companion-instance.lock"));

  EXPECT_EQ(window_tool("close"), "1\n");
  EXPECT_EQ(program->wait_for_exit(30s), std::optional<int>(0));
  EXPECT_EQ(program->standard_error(), "");
  EXPECT_FALSE(lock_is_held(data_ / "companion-instance.lock"));
}

// Requests to open the window come from another thread (the companion's
// "open") and wait in the main loop's queue; a close that overtakes them must
// leave them nothing freed to touch. The sanitizer build reports the touch.
TEST_F(RecorderProgram, AWindowClosedWhileAnotherThreadAsksItToOpenEndsCleanly) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto program = start_program(VELTAR_RECORDER_WINDOW_DRILL_PROGRAM);
    ASSERT_TRUE(eventually([&] { return windows() == 1; }, start_limit)) << program->standard_error();
    EXPECT_EQ(window_tool("close"), "1\n");
    EXPECT_EQ(program->wait_for_exit(30s), std::optional<int>(0)) << "attempt " << attempt;
    ASSERT_EQ(program->standard_error(), "") << "attempt " << attempt;
  }
}

// A second start with the same folder hands over to the running instance over
// the companion link and ends with 0: a normal start brings the window forward,
// a background start only keeps the instance awake.
TEST_F(RecorderProgram, ASecondStartHandsOverToTheRunningInstance) {
  auto first = start({"--veltar-background"});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(data_ / "companion.json"); }, start_limit))
      << first->standard_error();
  const std::string settings = testing::read_text_file(data_ / "settings.json");

  auto quiet = start({"--veltar-background"});
  EXPECT_EQ(quiet->wait_for_exit(30s), std::optional<int>(0)) << quiet->standard_error();
  EXPECT_EQ(quiet->standard_error(), "");
  EXPECT_EQ(windows(), 0);

  auto second = start();
  EXPECT_EQ(second->wait_for_exit(30s), std::optional<int>(0)) << second->standard_error();
  EXPECT_EQ(second->standard_error(), "");
  EXPECT_TRUE(eventually([&] { return windows() == 1; }, 10s));

  auto third = start();
  EXPECT_EQ(third->wait_for_exit(30s), std::optional<int>(0)) << third->standard_error();
  EXPECT_EQ(windows(), 1);
  EXPECT_EQ(testing::read_text_file(data_ / "settings.json"), settings);
  EXPECT_TRUE(first->running());

  EXPECT_EQ(window_tool("close"), "1\n");
  EXPECT_EQ(first->wait_for_exit(30s), std::optional<int>(0));
}

TEST_F(RecorderProgram, ABackgroundStartRunsWithoutShowingItsWindow) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"argument", {"--veltar-background"}, {}},
      {"variable", {}, {{"VELTAR_BACKGROUND", "1"}}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(data_);
    auto program = start(c.arguments, c.environment);
    // The settings are written during setup, just before the window would be shown.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(data_ / "settings.json"); }, start_limit))
        << c.name << ": " << program->standard_error();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(windows(), 0) << c.name;
    EXPECT_TRUE(program->running()) << c.name;
    EXPECT_TRUE(lock_is_held(data_ / "companion-instance.lock")) << c.name;
  }
}

// Outside a test setup (no data-folder variable), the start makes sure once
// that the song-list app runs: here a stand-in installed in the local folder,
// started in the background with both marks.
TEST_F(RecorderProgram, TheStartStartsTheInstalledSongListApp) {
  const auto local = folder_ / "local";
  const auto program = local / "Programs" / "VELTAR" / "Korbelt" / "VELTAR Korbelt";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::create_symlink(VELTAR_FAKE_SIBLING, program);
  const auto sibling_data = folder_ / "roaming" / "nl.veltar.vindrel";
  auto recorder = start(
      {"--veltar-background"},
      {{"VELTAR_RECORDER_DATA", ""}, {"APPDATA", (folder_ / "roaming").string()}, {"LOCALAPPDATA", local.string()}});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(sibling_data / "started.txt"); }, start_limit))
      << recorder->standard_error();
  const std::string record = testing::read_text_file(sibling_data / "started.txt");
  EXPECT_EQ(record.substr(record.find('\n') + 1), "--veltar-background\nVELTAR_BACKGROUND=1\n");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "roaming" / "nl.veltar.recorder" / "companion.json"));
  testing::write_text_file(sibling_data / "stop", "");
  EXPECT_TRUE(recorder->running());
}

TEST_F(RecorderProgram, ADamagedSettingsFileEndsTheStartWithCode101) {
  std::filesystem::create_directories(data_);
  testing::write_text_file(data_ / "settings.json", "{\"host\":");
  auto program = start();
  EXPECT_EQ(program->wait_for_exit(start_limit), std::optional<int>(101));
  EXPECT_EQ(program->standard_error(),
            "Recorder kon niet starten: Recorder-instellingen beschadigd; bewaar ze voor herstel\n");
  EXPECT_EQ(windows(), 0);
  EXPECT_EQ(testing::read_text_file(data_ / "settings.json"), "{\"host\":");
}

// The system's text for an error as the program shows it: the toolkit takes
// the locale from the environment, so under a Dutch desktop the text is Dutch.
std::string system_text_as_shown(int error_number) {
  const locale_t environment = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (environment == static_cast<locale_t>(0)) return std::strerror(error_number);
  std::string text = ::strerror_l(error_number, environment);
  ::freelocale(environment);
  return text;
}

// The companion file cannot be written after the recorder's threads have
// begun. The start ends with its text and code, never with a signal from a
// library torn down under a thread that still uses it: several runs, since
// where each thread is at that moment varies.
TEST_F(RecorderProgram, ACompanionFileThatCannotBeWrittenEndsTheStartWithCode101) {
  const struct {
    const char* name;
    void (*plant)(const std::filesystem::path& file);
    std::string cause;
    int runs;
  } cases[] = {
      {"folder", [](const auto& file) { std::filesystem::create_directory(file); }, system_text_as_shown(EISDIR), 3},
      {"dangling link", [](const auto& file) { std::filesystem::create_symlink(file.string() + ".gone", file); },
       "Geen gewoon bestand", 1},
      {"no rights",
       [](const auto& file) {
         testing::write_text_file(file, "");
         std::filesystem::permissions(file, std::filesystem::perms::none);
       },
       system_text_as_shown(EACCES), 1},
  };
  for (const auto& c : cases) {
    // Root opens a file without rights all the same.
    if (c.cause == system_text_as_shown(EACCES) && ::geteuid() == 0) continue;
    for (int run = 1; run <= c.runs; ++run) {
      SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
      std::filesystem::remove_all(data_);
      std::filesystem::create_directories(data_);
      std::filesystem::permissions(data_, std::filesystem::perms::owner_all);
      const auto file = data_ / "companion.json";
      c.plant(file);
      auto program = start();
      EXPECT_EQ(program->wait_for_exit(start_limit), std::optional<int>(101));
      EXPECT_EQ(program->standard_error(),
                "Recorder kon niet starten: Appkoppeling niet opgeslagen in " + file.string() + ": " + c.cause + "\n");
      EXPECT_EQ(windows(), 0);
    }
  }
}

}  // namespace
}  // namespace veltar
