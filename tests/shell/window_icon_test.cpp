// The program as the desktop sees it: the icon on its window, and what
// "cmake --install" puts in place for the desktop's menu.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/shell/child_process.h"
#include "tests/shell/program_in_display.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ProgramProcess;
using testing::eventually;

// Checks the program's desktop presence in two independent ways: the icon sizes its running window
// carries, and the files an install into a temporary prefix leaves behind. Both tests go through
// run(), which doesn't judge the exit code itself but hands it back with the output, so each test
// decides what counts as failure.
class ProgramOnTheDesktop : public testing::ProgramInDisplay {
 protected:
  // Runs a tool to its end; gives its exit code and what it printed.
  std::pair<std::optional<int>, std::string> run(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramProcess child(program, arguments, {{"DISPLAY", display_.name()}},
                       folder_.path());
    const auto code = child.wait_for_exit(120s);
    // Errors follow the normal output whatever order they were printed in, so a caller that
    // compares the whole text also fails on any error output.
    return {code, child.standard_output() + child.standard_error()};
  }
};

TEST_F(ProgramOnTheDesktop, TheWindowCarriesTheProgramsIcon) {
  auto program = start();
  std::string sizes;
  // The tool prints nothing while no mapped window has the title, so empty output means "not yet"
  // and any text ends the wait.
  EXPECT_TRUE(eventually([&] { return (sizes = run(VELTAR_X_WINDOW_TOOL, {"icon", window_title}).second) != ""; },
                         start_limit))
      << program->standard_error();
  EXPECT_EQ(sizes, "32x32 128x128 256x256\n");
  run(VELTAR_X_WINDOW_TOOL, {"close", window_title});
  EXPECT_EQ(program->wait_for_exit(30s), std::optional<int>(0));
}

TEST_F(ProgramOnTheDesktop, TheInstallPutsProgramDesktopEntryAndIconsInTheirPlaces) {
  const auto prefix = folder_ / "prefix";
  const auto [installed, log] =
      run("/usr/bin/cmake", {"--install", std::getenv("VELTAR_BINARY_DIR"), "--prefix", prefix.string()});
  ASSERT_EQ(installed, std::optional<int>(0)) << log;

  EXPECT_TRUE(std::filesystem::exists(prefix / "bin" / "veltar-recorder"));
  const auto entry = prefix / "share" / "applications" / "nl.veltar.recorder.desktop";
  const auto [valid, complaints] = run("/usr/bin/desktop-file-validate", {entry.string()});
  EXPECT_EQ(valid, std::optional<int>(0)) << complaints;
  // The validator can exit with 0 and still print warnings; requiring silence catches those too.
  EXPECT_EQ(complaints, "");
  const std::string text = testing::read_text_file(entry);
  // The newline closes each value: "Exec=veltar-recorder --x" would not match.
  for (const char* line : {"Exec=veltar-recorder\n", "Icon=nl.veltar.recorder\n", "Categories=AudioVideo;Audio;Recorder;\n",
                           "Name=VELTAR Recorder\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  for (const char* size : {"32x32", "128x128", "256x256"}) {
    const auto icon = prefix / "share" / "icons" / "hicolor" / size / "apps" / "nl.veltar.recorder.png";
    // The format has no newline, so a 32 by 32 picture gives exactly "32x32", its folder's name.
    const auto [read, dimensions] = run("/usr/bin/identify", {"-format", "%wx%h", icon.string()});
    EXPECT_EQ(read, std::optional<int>(0)) << icon;
    EXPECT_EQ(dimensions, size) << icon;
  }
}

}  // namespace
}  // namespace veltar
