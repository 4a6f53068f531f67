/*
 * Checks what starting the USB part takes from its data folder: saved settings, an earlier copy of
 * them, the sample choice and the journal of a session that was cut off. A test writes files into
 * a temporary folder, calls load_usb_store and looks at the view of the returned handle or at the
 * error text. The worker thread is recorded but held, so a view shows what loading alone put
 * there. The table of cases shares one test body, which also proves that loading leaves the files
 * byte for byte as they were.
 */
#include "core/src/usb/usb_store_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>

#include "base/system_error.h"
#include "core/src/usb/usb_state_file.h"
#include "core/src/usb/usb_worker_thread.h"
#include "tests/support/recorded_threads.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::read_text_file;
using testing::RecordedThreads;
using testing::TempFolder;
using testing::write_text_file;

constexpr const char* saved_settings =
    R"({"mode":"both","host":"192.168.1.20","last":{"file":"/R_001.wav","title":"Intro"},)"
    R"("takes":[{"file":"/R_001.wav","title":"Intro"}],"observed_mixer":{"name":"FOH","model":"X32C",)"
    R"("firmware":"4.06"},"mixer_role":"Thuis"})";
constexpr const char* older_settings = R"({"mode":"usb","host":"192.168.1.21"})";
// The identity repeats the host, name, model and firmware of saved_settings, so both files
// describe the same mixer.
constexpr const char* saved_journal =
    R"({"version":1,"identity":"192.168.1.20:10023|FOH|X32C|4.06","kind":"record","file":"","groups":[]})";
// Ends after the colon, so it cannot parse as JSON whatever keys are allowed.
constexpr const char* damaged = "{\"mode\":";
constexpr const char* interrupted_notice =
    "Een eerdere USB-sessie is onderbroken. Verbind met dezelfde mixer en kies Herstel USB-instellingen.";

// A start whose worker thread is held, never run.
struct LoadFixture {
  Result<std::shared_ptr<UsbHandle>> load() {
    UsbWorkerOptions options;
    options.start_thread = threads.starter();
    return load_usb_store(folder.path(), std::move(options));
  }
  void write(const char* name, const std::string& text) { write_text_file(folder / name, text); }
  Json view(const UsbHandle& usb) { return usb_view(usb); }

  TempFolder folder;
  RecordedThreads threads;
};

TEST(LoadUsbStore, AnEmptyFolderGivesTheDefaults) {
  TempFolder folder;
  // Neither level exists yet, so the load must create the path itself, and the mode check covers a
  // folder it made rather than one made by TempFolder.
  const auto data = folder / "a" / "b";
  RecordedThreads threads;
  UsbWorkerOptions options;
  options.start_thread = threads.starter();
  const auto usb = load_usb_store(data, options);
  ASSERT_TRUE(usb.ok()) << usb.error();

  struct stat info;
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // One thread is requested but does not run. That searching and busy are true below therefore
  // comes from the load itself, before a worker has done a single step.
  EXPECT_EQ(threads.count("recorder-usb"), 1u);
  const Json view = usb_view(**usb);
  EXPECT_EQ(view.at("mode"), "reaper");
  EXPECT_EQ(view.at("host"), "");
  EXPECT_EQ(view.at("searching"), true);
  EXPECT_EQ(view.at("busy"), true);
  EXPECT_EQ(view.at("recovery"), false);
  EXPECT_EQ(view.at("notice"), "");
  EXPECT_TRUE(view.at("mixer").is_null());
  EXPECT_TRUE(view.at("last").is_null());
  EXPECT_TRUE(view.at("sample_source").is_null());
  for (const auto* flag : {&(*usb)->stop, &(*usb)->done, &(*usb)->follow}) EXPECT_FALSE((*flag)->load());
  // Loading writes nothing.
  EXPECT_TRUE(std::filesystem::is_empty(data));
}

TEST(LoadUsbStore, ShowsTheSavedSettingsAndAnInterruptedSession) {
  LoadFixture fixture;
  fixture.write("usb.json", saved_settings);
  fixture.write("usb-session.json", saved_journal);
  const auto usb = fixture.load();
  ASSERT_TRUE(usb.ok()) << usb.error();
  const Json view = fixture.view(**usb);
  EXPECT_EQ(view.at("mode"), "both");
  EXPECT_EQ(view.at("host"), "192.168.1.20");
  EXPECT_EQ(view.at("mixer_role"), "Thuis");
  EXPECT_EQ(view.at("observed_mixer"), (Json{{"firmware", "4.06"}, {"model", "X32C"}, {"name", "FOH"}}));
  EXPECT_EQ(view.at("last"), (Json{{"file", "/R_001.wav"}, {"title", "Intro"}}));
  EXPECT_EQ(view.at("recovery"), true);
  EXPECT_EQ(view.at("notice"), interrupted_notice);
  EXPECT_EQ(read_text_file(fixture.folder / "usb.json"), saved_settings);
  EXPECT_EQ(read_text_file(fixture.folder / "usb-session.json"), saved_journal);
}

// A case expects a failure when failure or failure_file is set, and failure_file wins if both are.
// With both empty the load must succeed, and only the members listed in view are compared.
struct LoadCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string failure = "";       // empty: the load succeeds
  std::string failure_file = "";  // the file the damage text names
  Json view = Json::object();     // members of the usb view after a load
  // The files are padded with spaces to this size when written: the cases
  // near the 4 MiB cap stay small until then, since the test framework copies
  // every case's value several times as the program starts.
  std::size_t padded_size = 0;
};

// JSON allows white space after the value, so padding changes the size and not the meaning: the 36
// characters of older_settings get 4194268 spaces to reach 4 MiB. A non-zero padded_size must be
// at least the length of the text, or the unsigned subtraction wraps round to a huge count.
std::string padded(const LoadCase& c, const std::string& text) {
  return c.padded_size == 0 ? text : text + std::string(c.padded_size - text.size(), ' ');
}

class LoadUsbStoreCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadUsbStoreCase, ReadsTheFilesOrStopsTheStart) {
  const auto& c = GetParam();
  LoadFixture fixture;
  for (const auto& [name, text] : c.files) fixture.write(name.c_str(), padded(c, text));
  const auto usb = fixture.load();
  std::string expected = c.failure;
  // The damage text holds the full path, and the temporary folder is known only now, so the table
  // gives just the file name.
  if (!c.failure_file.empty()) expected = damaged_usb_file_text(fixture.folder / c.failure_file);
  if (expected.empty()) {
    ASSERT_TRUE(usb.ok()) << usb.error();
    const Json view = fixture.view(**usb);
    for (const auto& [key, value] : c.view.items()) EXPECT_EQ(view.at(key), value) << key;
  } else {
    ASSERT_FALSE(usb.ok());
    EXPECT_EQ(usb.error(), expected);
    // A refused load must stop before it asks for a worker, since the caller gets no handle to
    // stop one with.
    EXPECT_EQ(fixture.threads.count("recorder-usb"), 0u);
  }
  // Every file is left exactly as it was, for recovery.
  for (const auto& [name, text] : c.files) EXPECT_EQ(read_text_file(fixture.folder / name), padded(c, text)) << name;
}

// The previous copy counts only when the main file is missing: a damaged main file stops the start
// although a good copy lies beside it. The sizes around the cap show that it is inclusive:
// usb_file_cap bytes load and one more fails.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadUsbStoreCase,
    ::testing::Values(
        LoadCase{.name = "previous_copy_when_missing",
                 .files = {{"usb.previous", older_settings}},
                 .view = {{"mode", "usb"}, {"host", "192.168.1.21"}}},
        LoadCase{.name = "damaged_file_not_replaced_by_its_copy",
                 .files = {{"usb.json", damaged}, {"usb.previous", older_settings}},
                 .failure_file = "usb.json"},
        LoadCase{.name = "damaged_previous_copy_named",
                 .files = {{"usb.previous", damaged}},
                 .failure_file = "usb.previous"},
        LoadCase{.name = "undeclared_key",
                 .files = {{"usb.json", R"({"mode":"usb","host":"","x":1})"}},
                 .failure_file = "usb.json"},
        LoadCase{.name = "journal_null",
                 .files = {{"usb-session.json", "null"}},
                 .view = {{"recovery", false}, {"notice", ""}}},
        LoadCase{.name = "journal_from_previous_copy",
                 .files = {{"usb-session.previous", saved_journal}},
                 .view = {{"recovery", true}, {"notice", interrupted_notice}}},
        LoadCase{.name = "journal_damaged",
                 .files = {{"usb.json", saved_settings}, {"usb-session.json", "[1]"}},
                 .failure_file = "usb-session.json"},
        LoadCase{.name = "exactly_four_mebibytes",
                 .files = {{"usb.json", older_settings}},
                 .view = {{"mode", "usb"}},
                 .padded_size = usb_file_cap},
        LoadCase{.name = "one_byte_over",
                 .files = {{"usb.json", older_settings}},
                 .failure = "USB-bestand groter dan 4 MiB; bestand en opnames zijn behouden voor herstel",
                 .padded_size = usb_file_cap + 1},
        LoadCase{.name = "journal_one_byte_over",
                 .files = {{"usb-session.json", "null"}},
                 .failure = "USB-bestand groter dan 4 MiB; bestand en opnames zijn behouden voor herstel",
                 .padded_size = usb_file_cap + 1},
        // The sample choice is read between the two, so a damaged journal is never reached.
        LoadCase{.name = "damaged_sample_choice_stops_before_the_journal",
                 .files = {{"usb.json", saved_settings}, {"sample-source.json", "{"}, {"usb-session.json", "[1]"}},
                 .failure = "Samplekeuze niet leesbaar"}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's text comes with the file that could not be read.
TEST(LoadUsbStore, AFileThatCannotBeReadIsNamedWithTheSystemsText) {
  // Each name is tried in an otherwise empty folder, so the missing files read before it are
  // passed over and the load does reach it.
  for (const char* name : {"usb.json", "usb.previous", "usb-session.json"}) {
    SCOPED_TRACE(name);
    LoadFixture fixture;
    // A folder in the file's place exists but cannot be read as a file, which gives EISDIR
    // whatever user runs the test.
    std::filesystem::create_directory(fixture.folder / name);
    const auto usb = fixture.load();
    ASSERT_FALSE(usb.ok());
    EXPECT_EQ(usb.error(),
              "USB-gegevens niet gelezen uit " + (fixture.folder / name).string() + ": " + system_error_text(EISDIR));
  }
}

TEST(LoadUsbStore, AWorkerThatCannotStartStopsTheStart) {
  LoadFixture fixture;
  // Set before the load, since the thread is requested inside it. The folder is empty and would
  // load, so the failure comes from this refusal, and its text must come through unchanged.
  fixture.threads.refuse("recorder-usb", "Resource temporarily unavailable");
  const auto usb = fixture.load();
  ASSERT_FALSE(usb.ok());
  EXPECT_EQ(usb.error(), "Resource temporarily unavailable");
}

}  // namespace
}  // namespace veltar
