/*
 * Checks starting the recorder core: preparing the data folder, loading and saving the settings,
 * and launching the background threads, with shutdown used once at the end. Most tests build a
 * StartFixture, adjust its options, call start, and then compare the returned service or error
 * text with the files left on disk. The fixture's threads are recorded rather than run, so a test
 * can count them, refuse one by name, or run its body when it chooses. Options must be changed
 * before start, since they are handed over in that call. The last test leaves the fixture out and
 * lets the start use its own threads and clock.
 */
#include "core/src/recorder/recorder_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "base/system_error.h"
#include "base/uuid.h"
#include "core/src/recorder/recorder_command.h"
#include "tests/support/recorded_threads.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::read_text_file;
using testing::RecordedThreads;
using testing::TempFolder;
using testing::write_text_file;

constexpr const char* client = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
// Compared with the whole error text, so a change of wording in the start has to be made here as
// well.
constexpr const char* host_refused =
    "Vul alleen het adres van de opname-Mac in. Op de bandwifi kan dat anders zijn; kies Zoek opname-Mac "
    "of koppel de Mac in Recorder";

// The tail closes the JSON object, so a caller that passes its own must include the final brace.
// That lets a case add a key, spoil next_seq or append stray text. The host is pasted in without
// escaping, so JSON escapes inside it are decoded when the settings are parsed.
std::string settings_text(const std::string& host, const std::string& tail = ",\"next_seq\":5}") {
  return "{\"host\":\"" + host + "\",\"client\":\"" + client + "\"" + tail;
}

// A start whose threads the test holds and whose band profile is fixed.
struct StartFixture {
  // The options keep a pointer to this object's own clock, so a copied fixture would still point
  // at the original's. Keep the fixture alive and in place while its service is in use.
  StartFixture() {
    options.runtime.clock = &clock;
    options.runtime.start_thread = threads.starter();
    // Reports success with no profile. It is the body of a held thread, so starting the service
    // does not by itself bring this result into the state.
    options.steps.load_suite_profile = [] { return ProfileOutcome(std::optional<Profile>{}); };
    // An empty function means no engine thread is started, and the command inbox then stays with
    // the service.
    options.steps.run_engine = {};
    options.steps.load_usb_store = {};  // the USB part has tests of its own
  }
  // Passes the options as they are at this moment, so later changes to them affect a later start
  // only. The port reaches the engine as its title port.
  Result<RecorderService> start(const std::filesystem::path& settings_file, std::uint16_t port = 17768) {
    return start_recorder_core(settings_file, port, options);
  }

  ManualClock clock;
  RecordedThreads threads;
  RecorderStartOptions options;
};

TEST(RecorderStart, FirstStartCreatesTheFolderAndDefaultSettings) {
  TempFolder folder;
  // Neither of these two levels exists yet, so the start has to create the parent as well as the
  // data folder itself.
  const auto data = folder / "nl.veltar.recorder" / "data";
  StartFixture fixture;
  auto service = fixture.start(data / "settings.json");
  ASSERT_TRUE(service.ok()) << service.error();

  struct stat info;
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be exactly 0700: full access
  // for the owner and none for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const auto saved = parse_settings(read_text_file(data / "settings.json"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->host, "192.168.88.98");
  EXPECT_TRUE(is_canonical_uuid_v4(saved->client));
  // A fresh file begins at 1, whereas settings_text uses 5, so a default can't be mistaken for a
  // loaded value.
  EXPECT_EQ(saved->next_seq, 1u);

  EXPECT_EQ(service->data_folder, data);
  EXPECT_FALSE(service->closing->load());
  EXPECT_EQ(service->state->state.host, "192.168.88.98");
  // No pairing file yet: the reduced launcher view.
  EXPECT_EQ(service->state->state.launcher, (Json{{"configured", false},
                                                  {"verified", false},
                                                  {"candidates", Json::array()},
                                                  {"searching", false},
                                                  {"error", ""}}));
  EXPECT_EQ(service->state->state.usb, nullptr);
  EXPECT_EQ(fixture.threads.count("veltar-suite-profile"), 1u);
  EXPECT_EQ(fixture.threads.count("veltar-recorder"), 0u);

  // Without an engine thread the commands wait in the service's inbox.
  ASSERT_NE(service->engine_inbox, nullptr);
  ASSERT_TRUE(recorder_command(*service, "enable", Json{{"enabled", true}}).ok());
  // try_receive does not wait, so the command must already be in the inbox when recorder_command
  // returns.
  const auto command = service->engine_inbox->try_receive();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command, EngineCommand(engine_command::Enable{true}));
}

// One starting state of the two settings files and what the start must make of it. In the file
// fields, nothing means that the file does not exist. A refused case leaves host_after empty,
// because the host is compared only after a successful start.
struct SettingsStartCase {
  const char* name;
  std::optional<std::string> file;      // "settings.json" before the start
  std::optional<std::string> previous;  // "settings.previous" before the start
  std::optional<std::string> refusal;   // nothing: the start succeeds
  std::optional<std::string> file_after;
  std::optional<std::string> previous_after;
  std::string host_after = "";
};

class RecorderStartSettingsTest : public ::testing::TestWithParam<SettingsStartCase> {};

// Both files are compared after success and refusal alike, so a refusal must also leave the user's
// files byte for byte as they were. A missing file reads back as "<missing>", which is why that
// text stands in for an absent expectation.
TEST_P(RecorderStartSettingsTest, LoadsChecksAndWritesBackTheSettings) {
  const auto& c = GetParam();
  TempFolder folder;
  if (c.file) write_text_file(folder / "settings.json", *c.file);
  if (c.previous) write_text_file(folder / "settings.previous", *c.previous);
  StartFixture fixture;
  auto service = fixture.start(folder / "settings.json");
  if (c.refusal) {
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.error(), *c.refusal);
    // Settings are judged before any profile thread is started, so a refusal leaves no such thread
    // behind.
    EXPECT_EQ(fixture.threads.count("veltar-suite-profile"), 0u);
  } else {
    ASSERT_TRUE(service.ok()) << service.error();
    EXPECT_EQ(service->state->state.host, c.host_after);
  }
  EXPECT_EQ(read_text_file(folder / "settings.json"), c.file_after.value_or("<missing>"));
  EXPECT_EQ(read_text_file(folder / "settings.previous"), c.previous_after.value_or("<missing>"));
}

const std::string damaged = "Recorder-instellingen beschadigd; bewaar ze voor herstel";

// A good settings.json is rewritten in plain form and its old bytes move to settings.previous:
// with next_seq 5 and an extra key x, the new file lacks x and the previous copy has it. The
// previous copy is read only when settings.json is absent; missing_client shows that a damaged
// file is refused even beside a good copy. Restoring from the copy leaves the copy's own spaces
// and newline alone. In host_kept_trimmed the doubled backslash yields a JSON tab escape, so the
// parsed host ends in a real tab, which trimming removes.
INSTANTIATE_TEST_SUITE_P(
    Files, RecorderStartSettingsTest,
    ::testing::Values(
        SettingsStartCase{"extra_key_dropped", settings_text("mac.local", ",\"next_seq\":5,\"x\":[1]}"), std::nullopt,
                          std::nullopt, settings_text("mac.local"),
                          settings_text("mac.local", ",\"next_seq\":5,\"x\":[1]}"), "mac.local"},
        SettingsStartCase{"negative_sequence", settings_text("mac.local", ",\"next_seq\":-1}"), std::nullopt, damaged,
                          settings_text("mac.local", ",\"next_seq\":-1}"), std::nullopt},
        SettingsStartCase{"fraction", settings_text("mac.local", ",\"next_seq\":1.5}"), std::nullopt, damaged,
                          settings_text("mac.local", ",\"next_seq\":1.5}"), std::nullopt},
        SettingsStartCase{"sequence_as_text", settings_text("mac.local", ",\"next_seq\":\"5\"}"), std::nullopt, damaged,
                          settings_text("mac.local", ",\"next_seq\":\"5\"}"), std::nullopt},
        SettingsStartCase{"missing_client", R"({"host":"mac.local","next_seq":5})", settings_text("old.local"), damaged,
                          R"({"host":"mac.local","next_seq":5})", settings_text("old.local")},
        SettingsStartCase{"text_after_object", settings_text("mac.local") + "}", std::nullopt, damaged,
                          settings_text("mac.local") + "}", std::nullopt},
        SettingsStartCase{"previous_copy_used", std::nullopt, " " + settings_text("old.local") + "\n", std::nullopt,
                          settings_text("old.local"), " " + settings_text("old.local") + "\n", "old.local"},
        SettingsStartCase{"previous_copy_damaged", std::nullopt, "{", "Recorder-herstelbestand beschadigd",
                          std::nullopt, "{"},
        SettingsStartCase{"both_valid_file_wins", settings_text("new.local", ",\"next_seq\":9}"),
                          settings_text("old.local"), std::nullopt, settings_text("new.local", ",\"next_seq\":9}"),
                          settings_text("new.local", ",\"next_seq\":9}"), "new.local"},
        SettingsStartCase{"host_with_scheme", settings_text("http://mac.local"), std::nullopt, host_refused,
                          settings_text("http://mac.local"), std::nullopt},
        SettingsStartCase{"host_with_port", settings_text("mac.local:8080"), std::nullopt, host_refused,
                          settings_text("mac.local:8080"), std::nullopt},
        SettingsStartCase{"host_kept_trimmed", settings_text(" mac.local\\t"), std::nullopt, std::nullopt,
                          settings_text("mac.local"), settings_text(" mac.local\\t"), "mac.local"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderStart, RefusesAPathWithoutAFolderOrAFolderThatCannotBeMade) {
  StartFixture fixture;
  // The two paths fail differently: the parent of an empty path is empty, but the parent of "/" is
  // "/" itself. A check for an empty parent alone would let the second one through.
  for (const char* path : {"", "/"}) {
    auto service = fixture.start(path);
    ASSERT_FALSE(service.ok()) << path;
    EXPECT_EQ(service.error(), "Instellingenmap ontbreekt") << path;
  }
  TempFolder folder;
  write_text_file(folder / "blocked", "a file where the folder should be");
  // The parent of this path is an ordinary file, so creating the folder fails with EEXIST, and the
  // system's text is returned with nothing added.
  auto blocked = fixture.start(folder / "blocked" / "settings.json");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), system_error_text(EEXIST));
}

// A data folder that others may write in, or that is someone else's, could
// hold links planted under our names: the start refuses it, names it, and
// writes nothing there.
TEST(RecorderStart, RefusesADataFolderThatIsNotTheUsersAlone) {
  struct FolderCase {
    const char* name;
    mode_t mode;
    bool other_owner;
  } cases[] = {{"writable by all", 0777, false}, {"writable by the group", 0770, false}, {"another user's", 0700, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changing a folder's owner needs root, so this case is passed over for other users while the
    // two mode cases still run.
    if (c.other_owner && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] another user's folder: only root can give one away\n";
      continue;
    }
    TempFolder folder;
    const auto data = folder / "data";
    std::filesystem::create_directory(data);
    // The mode is set in a separate step because the umask would otherwise strip bits such as
    // group write from a newly created folder, and the case would not test what its name says.
    ASSERT_EQ(::chmod(data.c_str(), c.mode), 0);
    if (c.other_owner) {
      // The mode here is 0700, which would pass a check of permissions alone. Only the owner
      // differs from the user running the test, so the refusal must come from comparing owners.
      ASSERT_EQ(::chown(data.c_str(), 4242, 4242), 0);
    }
    StartFixture fixture;
    auto service = fixture.start(data / "settings.json");
    ASSERT_FALSE(service.ok());
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test. The
    // reason that follows the folder's name is left open and printed on failure.
    EXPECT_EQ(service.error().rfind("Gegevensmap " + data.string() + " ", 0), 0u) << service.error();
    EXPECT_FALSE(std::filesystem::exists(data / "settings.json"));
    // The temporary file counts too: a refusal after it was written would already have put
    // something into the suspect folder.
    EXPECT_FALSE(std::filesystem::exists(data / "settings.tmp"));
  }
}

// The system's text alone ("Permission denied") would not say which file.
TEST(RecorderStart, SettingsThatCannotBeSavedNameTheirFile) {
  TempFolder folder;
  // A folder occupies the temporary name, so opening it for writing gives EISDIR. The entry inside
  // keeps it from being removed as an empty folder. The expected message still names
  // settings.json, the file the user knows, and not the temporary one.
  std::filesystem::create_directories(folder / "settings.tmp" / "in the way");
  StartFixture fixture;
  auto service = fixture.start(folder / "settings.json");
  ASSERT_FALSE(service.ok());
  EXPECT_EQ(service.error(), "Recorder-instellingen niet opgeslagen in " + (folder / "settings.json").string() + ": " +
                                 system_error_text(EISDIR));

  // Root writes into any folder; only another user meets a closed one.
  if (::geteuid() == 0) return;
  TempFolder closed;
  // Mode 0500 still lets the owner list and enter the folder, and gives others no write access, so
  // the folder itself is acceptable and the failure comes from creating a file in it.
  ASSERT_EQ(::chmod(closed.path().c_str(), 0500), 0);
  // The result is kept and the folder reopened before any assertion, because a failing ASSERT
  // returns at once and would leave the folder closed.
  auto refused = fixture.start(closed / "settings.json");
  ::chmod(closed.path().c_str(), 0700);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Recorder-instellingen niet opgeslagen in " + (closed / "settings.json").string() + ": " +
                                 system_error_text(EACCES));
}

TEST(RecorderStart, ABandProfileThreadThatCannotBeMadeIsOnlyNoted) {
  TempFolder folder;
  StartFixture fixture;
  // The refusal has to be arranged before start, which is when the thread is asked for. Unlike a
  // refused engine thread, this one leaves the start successful and puts its text in the state.
  fixture.threads.refuse("veltar-suite-profile", "Resource temporarily unavailable");
  auto service = fixture.start(folder / "settings.json");
  ASSERT_TRUE(service.ok()) << service.error();
  EXPECT_EQ(service->state->state.suite_profile_error, "Resource temporarily unavailable");
  EXPECT_TRUE(service->state->state.suite_profile.is_null());
}

TEST(RecorderStart, TheEngineThreadTakesOverSettingsStateChannelAndFlag) {
  TempFolder folder;
  write_text_file(folder / "settings.json", settings_text("mac.local"));
  StartFixture fixture;
  // Stays empty until the held engine thread is run, so it shows both that the body ran and what
  // it was given.
  std::optional<EngineLaunch> launched;
  // The launch is moved out of the thread body so that its receiving end of the command channel
  // outlives the body and can be read below.
  fixture.options.steps.run_engine = [&launched](EngineLaunch launch) { launched.emplace(std::move(launch)); };
  auto service = fixture.start(folder / "settings.json", 17800);
  ASSERT_TRUE(service.ok()) << service.error();
  // The receiving end has gone to the engine, so the service must not keep one of its own; two
  // readers would split the commands between them.
  EXPECT_EQ(service->engine_inbox, nullptr);
  ASSERT_EQ(fixture.threads.count("veltar-recorder"), 1u);
  fixture.threads.run("veltar-recorder");
  ASSERT_TRUE(launched.has_value());

  EXPECT_EQ(launched->settings_file, folder / "settings.json");
  EXPECT_EQ(launched->settings, (Settings{"mac.local", client, 5}));
  EXPECT_EQ(launched->title_port, 17800);
  // State and closing flag must be the same objects on both sides, not equal copies. Otherwise the
  // engine's updates would not show in the service, and a closing request would not reach the
  // engine.
  EXPECT_EQ(launched->state, service->state);
  EXPECT_EQ(launched->closing, service->closing);
  EXPECT_EQ(launched->config.request_timeout, std::chrono::milliseconds(800));
  EXPECT_EQ(launched->config.ack_timeout, std::chrono::seconds(15));
  EXPECT_EQ(launched->config.reaper_port, 8080);
  // Sent after the handover, this command must come out of the engine's end, which proves the
  // service still holds the matching sender.
  ASSERT_TRUE(recorder_command(*service, "prepare_night", nullptr).ok());
  EXPECT_EQ(launched->commands.try_receive(), EngineCommand(engine_command::ReaperCommand{"prepare_night"}));
}

// The cases together pin down the order of the steps. Settings are saved first, since the file
// exists after every failure here. The USB store comes before the profile thread, and the sample
// link and engine thread come after it. Work done before the failing step remains.
TEST(RecorderStart, AFailingStepEndsTheStartWithItsTextAndUndoesNothing) {
  struct Case {
    const char* name;
    // Called on a fresh fixture just before start, so one case's replaced steps or refused threads
    // cannot carry over to the next.
    std::function<void(RecorderStartOptions&, RecordedThreads&)> arrange;
    std::string refusal;
    bool profile_thread_started;
  };
  const Case cases[] = {
      {"usb_store",
       [](RecorderStartOptions& options, RecordedThreads&) {
         options.steps.load_usb_store = [](const std::filesystem::path&) -> Result<std::shared_ptr<UsbHandle>> {
           return fail("USB-instellingen beschadigd");
         };
       },
       "USB-instellingen beschadigd", false},
      {"sample_link",
       [](RecorderStartOptions& options, RecordedThreads&) {
         // The error text carries the port this step received, so the expected 17776 checks that
         // argument too; the start itself was given 17768.
         options.steps.start_sample_link = [](const std::shared_ptr<UsbHandle>&, const ClosingFlag&,
                                              std::uint16_t port) -> Status {
           return fail("Samplepoort " + std::to_string(port) + " bezet");
         };
       },
       "Samplepoort 17776 bezet", true},
      {"engine_thread",
       [](RecorderStartOptions& options, RecordedThreads& threads) {
         // The body does nothing but is not an empty function, so the start does ask for an engine
         // thread, and the refusal below takes effect.
         options.steps.run_engine = [](EngineLaunch) {};
         threads.refuse("veltar-recorder", "Resource temporarily unavailable");
       },
       "Resource temporarily unavailable", true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    StartFixture fixture;
    c.arrange(fixture.options, fixture.threads);
    auto service = fixture.start(folder / "settings.json");
    ASSERT_FALSE(service.ok()) << c.name;
    EXPECT_EQ(service.error(), c.refusal) << c.name;
    // The reader returns "<missing>" for an absent file, so any other text shows that the settings
    // were saved before the step failed.
    EXPECT_NE(read_text_file(folder / "settings.json"), "<missing>") << c.name;
    EXPECT_EQ(fixture.threads.count("veltar-suite-profile"), c.profile_thread_started ? 1u : 0u) << c.name;
  }
}

TEST(RecorderStart, TheLauncherViewAndUsbStoreAreAskedForTheDataFolder) {
  TempFolder folder;
  StartFixture fixture;
  std::filesystem::path usb_folder;
  std::filesystem::path launcher_folder;
  fixture.options.steps.load_usb_store = [&](const std::filesystem::path& data) -> Result<std::shared_ptr<UsbHandle>> {
    usb_folder = data;
    // A null handle inside a successful result is not a failure, and the start goes on to build
    // the launcher view.
    return std::shared_ptr<UsbHandle>();
  };
  fixture.options.steps.build_launcher_view = [&](const std::filesystem::path& data) {
    launcher_folder = data;
    return Json{{"configured", false}, {"searching", false}};
  };
  auto service = fixture.start(folder / "settings.json");
  ASSERT_TRUE(service.ok()) << service.error();
  EXPECT_EQ(usb_folder, folder.path());
  EXPECT_EQ(launcher_folder, folder.path());
  // The view is compared whole, so the start must store what the step returned without adding keys
  // from its own reduced view.
  EXPECT_EQ(service->state->state.launcher, (Json{{"configured", false}, {"searching", false}}));
}

TEST(RecorderStart, TheRunningServiceReadsTheBandProfileAtOnce) {
  TempFolder folder;
  // No clock or thread starter is replaced here, so the profile is loaded by a thread that really
  // runs alongside the test.
  RecorderStartOptions options;
  options.steps.run_engine = {};      // no engine: nothing here may reach for a Mac
  options.steps.load_usb_store = {};  // nor a mixer
  options.steps.load_suite_profile = [] {
    return ProfileOutcome(std::optional<Profile>(Profile{1, 0, "veltar", "anna", "0f8fad5b-d9cb-469f-a165-70867728950e",
                                                         "7c9e6679-7425-40de-944b-e07fc1f90ae7"}));
  };
  auto service = start_recorder_core(folder / "settings.json", default_title_port, options);
  ASSERT_TRUE(service.ok()) << service.error();
  Json profile;
  // The profile arrives at an unknown moment, so the state is asked for repeatedly: up to 500
  // tries with 10 ms between them, about five seconds at worst, ending as soon as a profile
  // appears.
  for (int attempt = 0; attempt < 500 && profile.is_null(); ++attempt) {
    const auto view = recorder_command(*service, "state", nullptr);
    ASSERT_TRUE(view.ok());
    profile = view->at("suite_profile");
    if (profile.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(profile.value("member", ""), "anna");
  // Real threads were started, so the service is shut down while its data folder still exists; the
  // folder, declared first, is destroyed last.
  shutdown_core(*service);
}

}  // namespace
}  // namespace veltar
