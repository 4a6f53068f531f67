/*
 * Checks the rules for paths to WAV files on the stick: is_usb_path gives the file name of an
 * accepted path or nullopt, and file_name_proper cuts after the last slash.
 */
#include "core/src/usb/usb_file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltar {
namespace {

struct PathCase {
  const char* name;
  std::string path;
  std::optional<std::string> file;
};

// Two limits apply, 1024 bytes for the path and 255 for the name. 1 + 1020 + 4 is 1025, too long;
// 1 + 1019 + 4 is 1024, but its name has 1023; 251 + 4 is exactly 255 and passes.
TEST(UsbPath, AcceptsOnlyCleanPathsToWavFiles) {
  const PathCase cases[] = {
      {"leading slash, upper-case ending", "/VELTAR/R_1.WAV", "R_1.WAV"},
      {"no slash", "take.wav", "take.wav"},
      {"only the ending", "/.wav", ".wav"},
      {"dot dot", "/a/../b.wav", std::nullopt},
      {"doubled slash", "/a//b.wav", std::nullopt},
      {"trailing slash", "/a/b.wav/", std::nullopt},
      {"empty", "", std::nullopt},
      {"backslash", "/a\\b.wav", std::nullopt},
      {"control character", "/a\x01.wav", std::nullopt},
      {"C1 control", "/a\xc2\x85.wav", std::nullopt},
      {"other ending", "/a.mp3", std::nullopt},
      {"1025 bytes", "/" + std::string(1020, 'a') + ".wav", std::nullopt},
      {"1024 bytes, name too long", "/" + std::string(1019, 'a') + ".wav", std::nullopt},
      {"255-byte name", "/" + std::string(251, 'a') + ".wav", std::string(251, 'a') + ".wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(is_usb_path(c.path), c.file) << c.name;
}

TEST(UsbPath, TheFileNameProperIsAfterTheLastSlash) {
  EXPECT_EQ(file_name_proper("/A/B/take.wav"), "take.wav");
  EXPECT_EQ(file_name_proper("take.wav"), "take.wav");
}

}  // namespace
}  // namespace veltar
