/*
 * These tests pin down how an app's identity and start mode follow from fixed texts, environment
 * variables and program arguments. The fixed id table is compared directly, while the data folder,
 * the test-environment mark and the background start each run through a table of cases. Every
 * table case first clears the listed variables, then sets its own, and only then asks the code
 * under test, since the answer depends on the process environment at that moment. A last test uses
 * the arguments this test program was really started with.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "network/src/companion/app_data_dir.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/background_start.h"
#include "network/src/companion/test_environment.h"
#include "tests/support/scoped_environment.h"

namespace veltar {
namespace {

using testing::ScopedEnvironment;

// A variable that a case depends on must be listed here, or a value from outside the case leaks
// in. The test program's main sets HOME and XDG_DATA_HOME for the whole run, so without these
// entries "no_folder_at_all" would not start from an empty environment.
const std::vector<std::string> environment_names = {
    "VELTAR_VOSK_DATA", "DRAUMEL_NATIVE_DATA", "VELTAR_RECORDER_DATA", "VELTAR_WIRN_DEV_ORIGIN",
    "APPDATA",          "LOCALAPPDATA",        "XDG_DATA_HOME",        "HOME",
    "VELTAR_BACKGROUND"};

// Starts every case from an environment without any of the variables above.
void clear_environment(ScopedEnvironment& environment) {
  // Unset rather than made empty, because the two differ: a present but empty
  // VELTAR_WIRN_DEV_ORIGIN still marks a test environment.
  for (const auto& name : environment_names) environment.unset(name);
}

// Rows are matched to all_app_ids by position, and the loop runs to the size of all_app_ids. An id
// added there needs its row here at the same place, or the loop reads past the table.
TEST(AppId, IdsNamesAndVariablesInTheirFixedOrder) {
  struct Expected {
    AppId id;
    const char* text;
    const char* display;
    const char* variable;
  };
  // The display name need not resemble the id: "vindrel" is shown as "Korbelt", and the variable
  // follows neither.
  const Expected expected[] = {{AppId::vindrel, "vindrel", "Korbelt", "VELTAR_VOSK_DATA"},
                               {AppId::draumel, "draumel", "Draumel", "DRAUMEL_NATIVE_DATA"},
                               {AppId::recorder, "recorder", "Recorder", "VELTAR_RECORDER_DATA"}};
  for (std::size_t i = 0; i < all_app_ids.size(); ++i) {
    EXPECT_EQ(all_app_ids[i], expected[i].id);
    EXPECT_EQ(app_id_text(expected[i].id), expected[i].text);
    EXPECT_EQ(app_display_name(expected[i].id), expected[i].display);
    EXPECT_EQ(app_data_variable(expected[i].id), expected[i].variable);
    EXPECT_EQ(parse_app_id(expected[i].text), expected[i].id);
  }
  // Parsing takes the exact id text only: another case, the display name, a trailing blank or
  // newline and the empty text each give no id.
  for (const char* other : {"Vindrel", "korbelt", "RECORDER", "recorder ", "", "draumel\n"}) {
    EXPECT_FALSE(parse_app_id(other).has_value()) << other;
  }
}

struct FolderCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  AppId app;
  std::optional<std::string> folder;  // nothing: "Lokale appopslag niet beschikbaar"
};

class AppDataDirTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(AppDataDirTest, OwnVariableElseRoamingFolder) {
  const auto& c = GetParam();
  ScopedEnvironment environment;
  clear_environment(environment);
  for (const auto& [name, value] : c.environment) environment.set(name, value);
  const auto folder = app_data_dir(c.app);
  if (c.folder) {
    // ASSERT ends the test here on a failure, so the folder below is read only when there is one.
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder->string(), *c.folder);
  } else {
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Lokale appopslag niet beschikbaar");
  }
}

// The app's own variable wins and is kept as written, so "rel/data/" stays relative with its
// slash. Otherwise the folder is "nl.veltar." plus the id under APPDATA; with only XDG_DATA_HOME
// set it goes there, and with only HOME set under .local/share. An empty own variable counts as
// absent, and another app's variable has no effect.
INSTANTIATE_TEST_SUITE_P(
    Folders, AppDataDirTest,
    ::testing::Values(
        FolderCase{"own_variable_unchanged",
                   {{"VELTAR_RECORDER_DATA", "rel/data/"}, {"APPDATA", "/a"}},
                   AppId::recorder,
                   "rel/data/"},
        FolderCase{"other_apps_variable_ignored",
                   {{"VELTAR_VOSK_DATA", "/vosk"}, {"APPDATA", "/a"}},
                   AppId::recorder,
                   "/a/nl.veltar.recorder"},
        FolderCase{"appdata_song_list_app", {{"APPDATA", "/a"}}, AppId::vindrel, "/a/nl.veltar.vindrel"},
        FolderCase{"appdata_mixing_app", {{"APPDATA", "/a"}}, AppId::draumel, "/a/nl.veltar.draumel"},
        FolderCase{
            "xdg_stands_in_for_appdata", {{"XDG_DATA_HOME", "/xdg"}}, AppId::recorder, "/xdg/nl.veltar.recorder"},
        FolderCase{"home_stands_in_for_xdg",
                   {{"HOME", "/home/band"}},
                   AppId::recorder,
                   "/home/band/.local/share/nl.veltar.recorder"},
        FolderCase{"empty_variable_names_no_folder",
                   {{"VELTAR_RECORDER_DATA", ""}, {"APPDATA", "/a"}},
                   AppId::recorder,
                   "/a/nl.veltar.recorder"},
        FolderCase{"dev_origin_keeps_the_defaults",
                   {{"VELTAR_WIRN_DEV_ORIGIN", "x"}, {"APPDATA", "/a"}},
                   AppId::vindrel,
                   "/a/nl.veltar.vindrel"},
        FolderCase{"no_folder_at_all", {}, AppId::recorder, std::nullopt},
        FolderCase{"no_folder_for_the_sibling_either", {{"VELTAR_RECORDER_DATA", "/r"}}, AppId::draumel, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct TestEnvironmentCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool test_environment;
};

class TestEnvironmentRuleTest : public ::testing::TestWithParam<TestEnvironmentCase> {};

TEST_P(TestEnvironmentRuleTest, AnyDataFolderVariableOrTheDevOriginMarksIt) {
  const auto& c = GetParam();
  ScopedEnvironment environment;
  clear_environment(environment);
  for (const auto& [name, value] : c.environment) environment.set(name, value);
  EXPECT_EQ(is_test_environment(), c.test_environment);
}

// Presence alone decides here, unlike in the folder cases, where an empty variable is passed over.
// The general data folders and the background flag do not count as marks.
INSTANTIATE_TEST_SUITE_P(
    Marks, TestEnvironmentRuleTest,
    ::testing::Values(TestEnvironmentCase{"nothing_set", {}, false},
                      TestEnvironmentCase{"song_list_folder", {{"VELTAR_VOSK_DATA", "/v"}}, true},
                      TestEnvironmentCase{"mixing_folder", {{"DRAUMEL_NATIVE_DATA", "/d"}}, true},
                      TestEnvironmentCase{"recorder_folder", {{"VELTAR_RECORDER_DATA", "/r"}}, true},
                      TestEnvironmentCase{"dev_origin", {{"VELTAR_WIRN_DEV_ORIGIN", "http://localhost"}}, true},
                      TestEnvironmentCase{"present_but_empty", {{"VELTAR_WIRN_DEV_ORIGIN", ""}}, true},
                      TestEnvironmentCase{"roaming_folders_only", {{"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}}, false},
                      TestEnvironmentCase{"background_flag_only", {{"VELTAR_BACKGROUND", "1"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BackgroundCase {
  const char* name;
  // No value leaves the variable unset, while "" sets it to an empty text; the table holds both,
  // and neither starts in the background.
  std::optional<std::string> flag;  // VELTAR_BACKGROUND
  std::vector<std::string> arguments;
  bool background;
};

class BackgroundStartTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundStartTest, ExactFlagOrExactArgument) {
  const auto& c = GetParam();
  ScopedEnvironment environment;
  clear_environment(environment);
  if (c.flag) environment.set("VELTAR_BACKGROUND", *c.flag);
  EXPECT_EQ(is_background_start(c.arguments), c.background);
}

// Either sign is enough: flag "0" does not cancel the argument. Only the exact text "1" counts as
// the flag, so "true" and "1 " do not. The argument is looked for at every position, the first
// included, and must match whole, so "--veltar-background=1" is refused.
INSTANTIATE_TEST_SUITE_P(
    Starts, BackgroundStartTest,
    ::testing::Values(BackgroundCase{"nothing", std::nullopt, {"/usr/bin/veltar-recorder"}, false},
                      BackgroundCase{"flag_one", "1", {"/usr/bin/veltar-recorder"}, true},
                      BackgroundCase{"flag_true", "true", {"/usr/bin/veltar-recorder"}, false},
                      BackgroundCase{"flag_with_blank", "1 ", {"/usr/bin/veltar-recorder"}, false},
                      BackgroundCase{"flag_empty", "", {"/usr/bin/veltar-recorder"}, false},
                      BackgroundCase{
                          "flag_zero_but_argument", "0", {"/usr/bin/veltar-recorder", "--veltar-background"}, true},
                      BackgroundCase{"argument_among_others", std::nullopt, {"/p", "--x", "--veltar-background"}, true},
                      BackgroundCase{"program_path_itself", std::nullopt, {"--veltar-background"}, true},
                      BackgroundCase{"argument_in_capitals", std::nullopt, {"/p", "--VELTAR-BACKGROUND"}, false},
                      BackgroundCase{"argument_with_value", std::nullopt, {"/p", "--veltar-background=1"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackgroundStart, ReadsThisProcessesOwnArguments) {
  const auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  // The first argument is the program's path, so this holds only while the test binary's path
  // contains "network_tests".
  EXPECT_NE(arguments.front().find("network_tests"), std::string::npos) << arguments.front();
  ScopedEnvironment environment;
  environment.unset("VELTAR_BACKGROUND");
  // Expects the test program itself to be started without --veltar-background; the flag set below
  // is then the only thing that changes the answer.
  EXPECT_FALSE(is_background_start());
  environment.set("VELTAR_BACKGROUND", "1");
  EXPECT_TRUE(is_background_start());
}

}  // namespace
}  // namespace veltar
