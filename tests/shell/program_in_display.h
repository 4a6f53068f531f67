// The base of tests that run the real program in a virtual X display of their
// own, with a data folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/child_process.h"
#include "tests/shell/xvfb_display.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

class ProgramInDisplay : public ::testing::Test {
 protected:
  static constexpr const char* window_title = "VELTAR Recorder";
  static constexpr std::chrono::seconds start_limit{60};  // a sanitizer build starts WebKit slowly

  // Starts the program on this display with this data folder; extra adds to
  // or overrides its environment.
  std::unique_ptr<ProgramProcess> start(const std::vector<std::string>& arguments = {},
                                        const std::map<std::string, std::string>& extra = {}) {
    return start_program(VELTAR_RECORDER_PROGRAM, arguments, extra);
  }

  std::unique_ptr<ProgramProcess> start_program(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments = {},
                                                const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> environment{
        {"DISPLAY", display_.name()},
        {"VELTAR_RECORDER_DATA", data_.string()},
        {"VELTAR_BACKGROUND", ""},
        {"NO_AT_BRIDGE", "1"},
        // GTK and WebKit keep some allocations for the life of the process.
        {"LSAN_OPTIONS", std::string("suppressions=") + VELTAR_LSAN_SUPPRESSIONS + ":print_suppressions=0"},
    };
    for (const auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<ProgramProcess>(program, arguments, environment, folder_.path());
  }

  // Runs a tool on this display to its end and gives what it printed.
  std::string run_tool(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramProcess child(program, arguments, {{"DISPLAY", display_.name()}}, folder_.path());
    const auto code = child.wait_for_exit(std::chrono::seconds(20));
    EXPECT_EQ(code, std::optional<int>(0)) << program << ": " << child.standard_error();
    return child.standard_output();
  }

  XvfbDisplay display_;
  TempFolder folder_;
  std::filesystem::path data_ = folder_ / "data";
};

}  // namespace veltar::testing
