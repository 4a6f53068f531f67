/*
 * Checks how the stored band profile is read, judged and rendered, and how the folder that holds
 * it is found. The reading tests put texts in a temporary folder and reduce every outcome to one
 * string, which is then compared with a rendered profile, "none" or an exact error text. The
 * loading tests go one step earlier: they set environment variables and tell by the revision
 * number which folder was used. The environment belongs to the whole process, so these tests first
 * clear or set the variables that matter to them.
 */
#include "network/src/profile/suite_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_text_file;

// Must begin with a lower-case letter: the row with the member in other case capitalises the first
// letter and expects a refusal.
const std::string member(build::band_members[1]);
// One id in lower case and one in capitals. Both are valid and are rendered exactly as written,
// without being brought to one case.
constexpr const char* installation = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* device = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// A profile text with one member's JSON replaced (or, with an empty value, removed).
std::string profile_text(const std::string& key = "", const std::string& value = "") {
  std::string text = "{";
  auto add = [&](const std::string& name, const std::string& json) {
    // An empty value means leaving the member out, so profile_text("device_id", "") gives a
    // profile with five members.
    if (name == key && value.empty()) return;
    // A length of 1 means that only the opening brace is there, so the first member that is kept
    // gets no comma, whichever one it is.
    if (text.size() > 1) text += ",";
    // The value is raw JSON and a text must bring its own quotes: "9" gives the number 9, while
    // "\"7\"" gives the text "7".
    text += "\"" + name + "\":" + (name == key ? value : json);
  };
  add("version", "1");
  add("revision", "7");
  add("namespace", "\"veltar\"");
  add("member", "\"" + member + "\"");
  add("installation_id", std::string("\"") + installation + "\"");
  add("device_id", std::string("\"") + device + "\"");
  // A key that is none of the six above, such as "band", has replaced nothing and is added at the
  // end as an extra member.
  if (!key.empty() && !value.empty() && text.find("\"" + key + "\"") == std::string::npos)
    text += ",\"" + key + "\":" + value;
  return text + "}";
}

// JSON allows spaces after the object, so only the size changes. The text must not be longer than
// the size asked for, because the subtraction is unsigned.
std::string padded_to(std::string text, std::size_t size) {
  text.append(size - text.size(), ' ');
  return text;
}

// For a text of the wrong form: broken JSON, a missing, extra or repeated member, a wrong type or
// too many bytes.
constexpr const char* invalid = "Bandidentiteit ongeldig; niets vervangen";
// For a text of the right form with a value that is not allowed, such as version 2 or an unknown
// member.
constexpr const char* refused = "De bandtoegang hoort niet bij een geldige vaste gebruiker";

struct ProfileCase {
  const char* name;
  // Without a value the file is not created, which differs from a file with bad content.
  std::optional<std::string> file;      // "suite-profile.json"
  std::optional<std::string> previous;  // "suite-profile.previous"
  // The profile's JSON form, "none", or the refusal text.
  std::string outcome;
};

// Keeps three outcomes apart: an error, success without a profile because there is no file, and a
// profile.
std::string outcome_text(const ProfileOutcome& outcome) {
  if (!outcome) return outcome.error();
  if (!outcome->has_value()) return "none";
  return write_json(profile_to_json(**outcome));
}

// The members are rendered in alphabetical order, not in the order in which profile_text writes
// them. This constant uses the member name above, which must stay earlier in the file because such
// constants are initialised from top to bottom.
const std::string read_form = std::string(R"({"device_id":")") + device + R"(","installation_id":")" + installation +
                              R"(","member":")" + member + R"(","namespace":"veltar","revision":7,"version":1})";
// Expected both when the revision is missing and when it is 0; the rendered form does not tell the
// two apart.
const std::string read_form_without_revision = std::string(R"({"device_id":")") + device + R"(","installation_id":")" +
                                               installation + R"(","member":")" + member +
                                               R"(","namespace":"veltar","version":1})";

class SuiteProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(SuiteProfileTest, ReadsChecksAndRendersTheProfile) {
  const auto& c = GetParam();
  // A new folder for each row, so no file is left over from an earlier one.
  TempFolder folder;
  if (c.file) write_text_file(folder / "suite-profile.json", *c.file);
  if (c.previous) write_text_file(folder / "suite-profile.previous", *c.previous);
  EXPECT_EQ(outcome_text(read_suite_profile(folder.path())), c.outcome);
}

// The previous file counts only when the main file is absent; a broken main file is an error even
// beside a valid previous one. In the row with both, revision 9 shows which was read. Version 2 is
// a readable number with the wrong value and is refused, whereas 256, -1 and 1.0 already fail on
// form. The revision may go up to 2^53 - 1, and 2^53 is refused. A size of 4096 bytes passes and
// 4097 does not. The part before each name becomes the test name, so names must be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SuiteProfileTest,
    ::testing::Values(
        ProfileCase{"neither_file", std::nullopt, std::nullopt, "none"},
        ProfileCase{"valid", profile_text(), std::nullopt, read_form},
        ProfileCase{"only_previous", std::nullopt, profile_text(), read_form},
        ProfileCase{"file_wins_over_previous", profile_text("revision", "9"), profile_text(),
                    read_form.substr(0, read_form.find("\"revision\":7")) + "\"revision\":9,\"version\":1}"},
        ProfileCase{"broken_file_with_valid_previous", "{", profile_text(), invalid},
        ProfileCase{"extra_member", profile_text("band", "\"x\""), std::nullopt, invalid},
        ProfileCase{"duplicate_member", profile_text().insert(1, "\"version\":1,"), std::nullopt, invalid},
        ProfileCase{"missing_member", profile_text("device_id", ""), std::nullopt, invalid},
        ProfileCase{"without_revision", profile_text("revision", ""), std::nullopt, read_form_without_revision},
        ProfileCase{"revision_zero_not_rendered", profile_text("revision", "0"), std::nullopt,
                    read_form_without_revision},
        ProfileCase{
            "largest_revision", profile_text("revision", "9007199254740991"), std::nullopt,
            read_form.substr(0, read_form.find("\"revision\":7")) + "\"revision\":9007199254740991,\"version\":1}"},
        ProfileCase{"revision_too_large", profile_text("revision", "9007199254740992"), std::nullopt, refused},
        ProfileCase{"revision_as_text", profile_text("revision", "\"7\""), std::nullopt, invalid},
        ProfileCase{"version_two", profile_text("version", "2"), std::nullopt, refused},
        ProfileCase{"version_256", profile_text("version", "256"), std::nullopt, invalid},
        ProfileCase{"version_negative", profile_text("version", "-1"), std::nullopt, invalid},
        ProfileCase{"version_fraction", profile_text("version", "1.0"), std::nullopt, invalid},
        ProfileCase{"namespace_in_capitals", profile_text("namespace", "\"Veltar\""), std::nullopt, refused},
        ProfileCase{
            "member_in_other_case",
            profile_text("member", "\"" + std::string(1, char(std::toupper(member[0]))) + member.substr(1) + "\""),
            std::nullopt, refused},
        ProfileCase{"unknown_member", profile_text("member", "\"stranger\""), std::nullopt, refused},
        ProfileCase{"member_as_number", profile_text("member", "5"), std::nullopt, invalid},
        ProfileCase{"simple_uuid_form", profile_text("installation_id", "\"0f8fad5bd9cb469fa16570867728950e\""),
                    std::nullopt,
                    std::string(R"({"device_id":")") + device +
                        R"(","installation_id":"0f8fad5bd9cb469fa16570867728950e","member":")" + member +
                        R"(","namespace":"veltar","revision":7,"version":1})"},
        ProfileCase{"id_not_a_uuid", profile_text("device_id", "\"device-1\""), std::nullopt, refused},
        ProfileCase{"exactly_4096_bytes", padded_to(profile_text(), 4096), std::nullopt, read_form},
        ProfileCase{"4097_bytes", padded_to(profile_text(), 4097), std::nullopt, invalid},
        ProfileCase{"text_after_object", profile_text() + "x", std::nullopt, invalid},
        ProfileCase{"byte_order_mark", "\xEF\xBB\xBF" + profile_text(), std::nullopt, invalid},
        ProfileCase{"not_an_object", "[]", std::nullopt, invalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuiteProfileFiles, UnreadableFilesAreReportedNotSkipped) {
  TempFolder folder;
  // A folder under the file's name exists but cannot be read as a text, and that holds for every
  // user, whatever the file permissions.
  std::filesystem::create_directory(folder / "suite-profile.previous");
  EXPECT_EQ(outcome_text(read_suite_profile(folder.path())), "Vorige bandidentiteit niet leesbaar");
  // Now both are unreadable, and the error is about the main file, so that one is looked at first.
  std::filesystem::create_directory(folder / "suite-profile.json");
  EXPECT_EQ(outcome_text(read_suite_profile(folder.path())), "Bestaande bandidentiteit niet leesbaar; niets vervangen");
}

struct LoadCase {
  const char* name;
  std::vector<std::string> marks;  // variables set to a folder holding nothing
  bool song_list_folder;           // VELTAR_VOSK_DATA names the folder with the profile
  bool appdata;                    // APPDATA holds nl.veltar.vindrel with the profile
  // Either "song_list" or "appdata" for the folder the profile must come from, or the exact error
  // text.
  std::string outcome;
};

class LoadSuiteProfileTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSuiteProfileTest, FindsTheSongListAppsFolder) {
  const auto& c = GetParam();
  TempFolder song_list;
  TempFolder roaming;
  TempFolder empty;
  // The two profiles differ only in revision, 7 here and 3 under the roaming folder, so the result
  // reveals its source.
  write_text_file(song_list / "suite-profile.json", profile_text());
  std::filesystem::create_directory(roaming / "nl.veltar.vindrel");
  write_text_file(roaming / "nl.veltar.vindrel" / "suite-profile.json", profile_text("revision", "3"));

  ScopedEnvironment environment;
  // XDG_DATA_HOME and HOME are cleared too, so that no folder of the machine running the test can
  // supply a profile; the row without any folder depends on this.
  for (const char* name : {"VELTAR_VOSK_DATA", "DRAUMEL_NATIVE_DATA", "VELTAR_RECORDER_DATA", "VELTAR_WIRN_DEV_ORIGIN",
                           "APPDATA", "XDG_DATA_HOME", "HOME"}) {
    environment.unset(name);
  }
  // The folder is empty because nothing is read from it: it is enough that the variable is set.
  for (const auto& mark : c.marks) environment.set(mark, empty.path().string());
  if (c.song_list_folder) environment.set("VELTAR_VOSK_DATA", song_list.path().string());
  if (c.appdata) environment.set("APPDATA", roaming.path().string());

  const std::string outcome = outcome_text(load_suite_profile());
  if (c.outcome == "song_list" || c.outcome == "appdata") {
    EXPECT_NE(outcome.find(c.outcome == "song_list" ? "\"revision\":7" : "\"revision\":3"), std::string::npos)
        << outcome;
  } else {
    EXPECT_EQ(outcome, c.outcome);
  }
}

// Expected where a variable marks a test and no song list folder is given. In the rows below a
// valid profile lies under APPDATA, and it must not be read.
const std::string test_environment_text = "Eigen testomgeving: geen ge\xC3\xAFnstalleerde Korbelt-gegevens lezen";

// A song list folder that is given wins twice: over the installed app's folder, and over a mark
// that would otherwise refuse the read.
INSTANTIATE_TEST_SUITE_P(
    Environments, LoadSuiteProfileTest,
    ::testing::Values(LoadCase{"installed_app_folder", {}, false, true, "appdata"},
                      LoadCase{"own_folder_given", {}, true, true, "song_list"},
                      LoadCase{
                          "recorder_folder_marks_test", {"VELTAR_RECORDER_DATA"}, false, true, test_environment_text},
                      LoadCase{"mixing_folder_marks_test", {"DRAUMEL_NATIVE_DATA"}, false, true, test_environment_text},
                      LoadCase{"dev_origin_marks_test", {"VELTAR_WIRN_DEV_ORIGIN"}, false, true, test_environment_text},
                      LoadCase{"own_folder_given_in_test", {"VELTAR_RECORDER_DATA"}, true, true, "song_list"},
                      LoadCase{"no_folder_at_all", {}, false, false, "Lokale appopslag niet beschikbaar"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSuiteProfile, AnEmptySongListVariableNamesNoFolderButMarksATest) {
  TempFolder roaming;
  ScopedEnvironment environment;
  // The other marks are cleared, so only the empty variable can cause the refusal.
  for (const char* name : {"DRAUMEL_NATIVE_DATA", "VELTAR_RECORDER_DATA", "VELTAR_WIRN_DEV_ORIGIN"}) {
    environment.unset(name);
  }
  // A usable folder is there, so the error cannot come from missing storage.
  environment.set("APPDATA", roaming.path().string());
  // Set but empty, which is not the same as unset. Taken as a folder, an empty path would make the
  // profile's name relative to the working directory.
  environment.set("VELTAR_VOSK_DATA", "");
  EXPECT_EQ(outcome_text(load_suite_profile()), test_environment_text);
}

}  // namespace
}  // namespace veltar
