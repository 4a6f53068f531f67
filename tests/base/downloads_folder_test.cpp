/*
 * Checks how the user's downloads folder is found on a desktop that keeps it in user-dirs.dirs.
 * The table feeds the text of that file to downloads_folder_from with a fixed home, and the last
 * test lets user_downloads_folder find the file through the environment. In both, a missing or
 * unusable setting gives Downloads under the home folder.
 */
#include "base/downloads_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

struct UserDirsCase {
  const char* name;
  std::string text;
  std::string folder;  // under the home folder "/home/band" unless absolute
};

// A value counts only when it is closed in double quotes and starts with $HOME as a whole word or
// with a slash. So "$HOME/Nieuw" becomes /home/band/Nieuw, while "$HOMEX/a" is passed over.
const UserDirsCase user_dirs_cases[] = {
    {"no_file", "", "/home/band/Downloads"},
    {"as_written_by_the_desktop",
     "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
     "XDG_DOWNLOAD_DIR=\"$HOME/Nedladdningar\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
     "/home/band/Nedladdningar"},
    {"absolute", "XDG_DOWNLOAD_DIR=\"/data/binnen\"\n", "/data/binnen"},
    {"home_itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/band"},
    {"spaces_and_escapes", "  XDG_DOWNLOAD_DIR = \"$HOME/Mijn \\\"downloads\\\"\"", "/home/band/Mijn \"downloads\""},
    {"last_line_wins", "XDG_DOWNLOAD_DIR=\"$HOME/Oud\"\nXDG_DOWNLOAD_DIR=\"$HOME/Nieuw\"\n", "/home/band/Nieuw"},
    {"relative_is_not_a_folder", "XDG_DOWNLOAD_DIR=\"Downloads2\"\n", "/home/band/Downloads"},
    {"other_word_than_home", "XDG_DOWNLOAD_DIR=\"$HOMEX/a\"\n", "/home/band/Downloads"},
    {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Los\n", "/home/band/Downloads"},
    {"unclosed_quote", "XDG_DOWNLOAD_DIR=\"$HOME/Los\n", "/home/band/Downloads"},
    {"commented_out", "#XDG_DOWNLOAD_DIR=\"$HOME/Uit\"\n", "/home/band/Downloads"},
    {"other_key_with_the_same_start", "XDG_DOWNLOAD_DIRS=\"$HOME/Ander\"\n", "/home/band/Downloads"},
    {"windows_line_ends", "XDG_DOWNLOAD_DIR=\"$HOME/Binnen\"\r\n", "/home/band/Binnen"},
};

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirs, GivesTheDownloadsFolder) {
  const auto& c = GetParam();
  EXPECT_EQ(downloads_folder_from(c.text, "/home/band").string(), c.folder);
}

INSTANTIATE_TEST_SUITE_P(Settings, UserDirs, ::testing::ValuesIn(user_dirs_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadsFolder, ReadsTheUsersSettingFromTheConfigFolderAndNeedsAHome) {
  testing::TempFolder folder;
  testing::ScopedEnvironment environment;
  environment.set("HOME", (folder / "home").string());
  environment.unset("XDG_CONFIG_HOME");
  // Neither the home folder nor a settings file exists yet, so the path is given without the
  // folder having to be there.
  EXPECT_EQ(user_downloads_folder(), folder / "home" / "Downloads");

  std::filesystem::create_directories(folder / "home" / ".config");
  testing::write_text_file(folder / "home" / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Binnen\"\n");
  EXPECT_EQ(user_downloads_folder(), folder / "home" / "Binnen");

  std::filesystem::create_directories(folder / "config");
  testing::write_text_file(folder / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/elders\"\n");
  // The file under .config is still there, so the new answer shows that XDG_CONFIG_HOME goes
  // before it.
  environment.set("XDG_CONFIG_HOME", (folder / "config").string());
  EXPECT_EQ(user_downloads_folder(), std::filesystem::path("/elders"));

  // An empty HOME counts as none. There is no folder then, even though the settings file still
  // names an absolute one.
  environment.set("HOME", "");
  EXPECT_EQ(user_downloads_folder(), std::nullopt);
}

}  // namespace
}  // namespace veltar
