/*
 * Runs the whole application against the fake framework and checks exit code, stderr text, window
 * requests and what is left of the recorder service. The RunApplication tests go through run(),
 * which covers the instance lock, setup, a session and the loop's end. The SetupApp, StartRecorder
 * and FrameworkEnd tests call single stages directly. Dependencies must be changed before run(),
 * start() or app() is first called, since that call makes the context.
 */
#include "app/src/startup/application.h"

#include <gtest/gtest.h>

#include "app/src/startup/framework_hooks.h"
#include "app/src/startup/start_recorder.h"
#include "core/src/recorder/recorder_command.h"
#include "tests/app/app_fixture.h"

namespace veltar {
namespace {

using testing::AppFixture;
using testing::read_text_file;
using testing::reading;
using testing::write_text_file;

struct RunOutcome {
  int code;
  std::string error_output;
};

// Pairs the start and the end of the stderr capture, because googletest allows one capture at a
// time; a run that left it open would break the next one.
RunOutcome run(AppFixture& fixture) {
  ::testing::internal::CaptureStderr();
  const int code = run_application(fixture.framework, fixture.app());
  return {code, ::testing::internal::GetCapturedStderr()};
}

TEST(RunApplication, StartsTheRecorderAndShowsTheWindow) {
  AppFixture fixture;
  // Starts as true so that the check after the run also fails when the session never took place.
  bool closing_during_session = true;
  // The fake calls this after setup and before the exit event, the one stretch in which the
  // recorder should be running.
  fixture.framework.session = [&](AppHooks&, testing::FakeAppHandle&) {
    closing_during_session = !is_recorder_running(**fixture.app().recorder_service.get());
  };
  const auto outcome = run(fixture);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.error_output, "");
  EXPECT_FALSE(closing_during_session);
  EXPECT_TRUE(parse_settings(read_text_file(fixture.data_folder / "settings.json")).has_value());
  EXPECT_EQ(fixture.framework.handle.window->requests(), std::vector<std::string>{"show"});
  EXPECT_EQ(fixture.threads.count(""), 1u);  // the idle watchdog
  EXPECT_EQ(fixture.threads.count("recorder-vindrel-metadata"), 1u);
  // Recorded threads wait until the test runs them, so this comes before the look at the app
  // starts.
  fixture.threads.run("recorder-vindrel-metadata");
  EXPECT_EQ(fixture.app_starts(), std::vector<std::string>{"vindrel"});
  // The loop's end closed the service.
  EXPECT_FALSE(is_recorder_running(**fixture.app().recorder_service.get()));
}

// Covers both ways in which the lock step ends the run: a handover gives code 0 and no output, a
// text gives code 1 and that text with a newline. In both, the framework must not have run and no
// settings file may exist, which shows that the lock is taken first.
TEST(RunApplication, TheInstanceStartDecidesBeforeAnythingElse) {
  const struct {
    const char* name;
    std::function<InstanceStart()> start;
    int code;
    std::string error_output;
  } cases[] = {
      {"handed over", [] { return InstanceStart(HandedOver{}); }, 0, ""},
      {"refused", [] { return InstanceStart(std::string("Appopslag ontbreekt")); }, 1, "Appopslag ontbreekt\n"},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    // Replaces the fixture's lock function before run() makes the context.
    fixture.deps.acquire_instance_lock = c.start;
    const auto outcome = run(fixture);
    EXPECT_EQ(outcome.code, c.code) << c.name;
    EXPECT_EQ(outcome.error_output, c.error_output) << c.name;
    EXPECT_FALSE(fixture.framework.ran) << c.name;
    EXPECT_FALSE(std::filesystem::exists(fixture.data_folder / "settings.json")) << c.name;
  }
}

// Each case breaks another stage: reading settings, starting the companion server, starting the
// watchdog thread, finding the data folder, and building the framework. The outcome has one form
// for all five, code 101 and the cause behind a fixed prefix, so a new cause of failure fits in as
// one more row.
TEST(RunApplication, AFailedStartEndsWithTheTextAndCode101WithoutAWindow) {
  const struct {
    const char* name;
    std::function<void(AppFixture&)> prepare;
    std::string error_output;
  } cases[] = {
      {"damaged settings",
       [](AppFixture& f) {
         std::filesystem::create_directories(f.data_folder);
         // The text stops after the colon, so it cannot be parsed as JSON.
         write_text_file(f.data_folder / "settings.json", "{\"host\":");
       },
       "Recorder kon niet starten: Recorder-instellingen beschadigd; bewaar ze voor herstel\n"},
      {"companion server",
       [](AppFixture& f) {
         f.deps.start_companion_server = [](const std::filesystem::path&, AppId, CompanionHandlers) {
           return Result<CompanionLinkHandle>(fail("Appkoppeling kon niet starten"));
         };
       },
       "Recorder kon niet starten: Appkoppeling kon niet starten\n"},
      {"watchdog thread", [](AppFixture& f) { f.threads.refuse("", "Resource temporarily unavailable"); },
       "Recorder kon niet starten: Resource temporarily unavailable\n"},
      {"no data folder", [](AppFixture& f) { f.environment.unset("VELTAR_RECORDER_DATA"); },
       "Recorder kon niet starten: Geen map voor appgegevens\n"},
      {"framework", [](AppFixture& f) { f.framework.build_failure = "Geen beeldscherm beschikbaar"; },
       "Recorder kon niet starten: Geen beeldscherm beschikbaar\n"},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    c.prepare(fixture);
    const auto outcome = run(fixture);
    EXPECT_EQ(outcome.code, 101) << c.name;
    EXPECT_EQ(outcome.error_output, c.error_output) << c.name;
    // An empty log means that the window is shown only after the steps that can fail here.
    EXPECT_TRUE(fixture.framework.handle.window->requests().empty()) << c.name;
    // A recorder that had started is told to end what it started.
    if (auto service = fixture.app().recorder_service.get()) {
      // The service exists only in cases that fail late enough, hence the condition around this
      // check.
      EXPECT_FALSE(is_recorder_running(**service)) << c.name;
    }
  }
}

TEST(RunApplication, TheIdleExitCodeIsTheProcessExitCode) {
  AppFixture fixture;
  fixture.background = true;
  // Runs the watchdog on the test's own thread in place of the window loop; the manual clock lets
  // the idle hours pass without real waiting.
  fixture.framework.session = [&](AppHooks&, testing::FakeAppHandle&) { fixture.threads.run(""); };
  const auto outcome = run(fixture);
  EXPECT_EQ(outcome.code, 0);
  // The fake's run also gives 0 when nobody asked for an exit, so this log is what proves that the
  // watchdog made the request.
  EXPECT_EQ(fixture.framework.handle.exit_requests(), std::vector<int>{0});
}

TEST(SetupApp, ABackgroundStartKeepsTheWindowHiddenUntilItIsFocused) {
  AppFixture fixture;
  fixture.background = true;
  fixture.start();
  EXPECT_TRUE(fixture.framework.handle.window->requests().empty());
  EXPECT_TRUE(fixture.app().background_mode);
  // Losing focus says nothing about the window having been used, so background mode has to survive
  // it; only the focused event below ends it.
  on_window_event(fixture.app(), *fixture.framework.handle.window, WindowEvent::focus_lost);
  EXPECT_TRUE(fixture.app().background_mode);
  on_window_event(fixture.app(), *fixture.framework.handle.window, WindowEvent::focused);
  EXPECT_FALSE(fixture.app().background_mode);
}

TEST(SetupApp, TheDataFolderComesFromTheVariableElseFromTheFramework) {
  AppFixture from_variable;
  // Both sources are usable here, so the test shows which one wins. The folder from the variable
  // gets the settings, and the framework's folder is not even created.
  from_variable.framework.handle.data_dir = from_variable.folder / "framework";
  from_variable.start();
  EXPECT_TRUE(std::filesystem::exists(from_variable.data_folder / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(from_variable.folder / "framework"));

  AppFixture from_framework;
  from_framework.environment.unset("VELTAR_RECORDER_DATA");
  from_framework.framework.handle.data_dir = from_framework.folder / "framework";
  from_framework.start();
  EXPECT_TRUE(std::filesystem::exists(from_framework.folder / "framework" / "settings.json"));
}

TEST(SetupApp, WithoutAMainWindowTheApplicationRunsUnseen) {
  AppFixture fixture;
  // get_window("main") now returns null, which setup must accept as an application without a
  // window.
  fixture.framework.handle.window = nullptr;
  EXPECT_TRUE(fixture.setup().ok());
}

TEST(SetupApp, AWindowThatCannotBeShownFailsTheSetup) {
  AppFixture fixture;
  // The expected error is the fake window's own text, so setup passes the cause on unchanged.
  fixture.framework.handle.window->refuse("show");
  EXPECT_EQ(fixture.setup().error(), "Venster weigert show");
}

// A second start must return the service of the first and leave the rest alone: one server, one
// watchdog thread and a link that is still held. The handlers given to the server are kept, so the
// test can call them as a companion would.
TEST(StartRecorder, StartsOnceAndKeepsTheCompanionLinkForGood) {
  AppFixture fixture;
  int servers = 0;
  int stopped = 0;
  CompanionHandlers handed;
  fixture.deps.start_companion_server = [&](const std::filesystem::path& folder, AppId id, CompanionHandlers handlers) {
    EXPECT_EQ(folder, fixture.data_folder);
    EXPECT_EQ(id, AppId::recorder);
    handed = std::move(handlers);
    ++servers;
    // The link is a heap int with a counting deleter, so stopped rises as soon as the handle lets
    // go of it.
    return Result<CompanionLinkHandle>(CompanionLinkHandle(new int(0), [&stopped](void* link) {
      ++stopped;
      delete static_cast<int*>(link);
    }));
  };
  const auto first = fixture.start();
  const auto second = start_recorder(fixture.app(), fixture.data_folder);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, first);
  EXPECT_EQ(servers, 1);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(fixture.threads.count(""), 1u);

  // The callbacks reach this application.
  EXPECT_TRUE(handed.open().ok());
  // Only the last request is compared, because setup has already logged a show for this normal
  // start.
  EXPECT_EQ(fixture.framework.handle.window->requests().back(), "focus");
  EXPECT_TRUE(handed.wake().ok());
  EXPECT_TRUE(handed.query(reading(QueryKind::recorder_mac_status)).ok());
}

TEST(FrameworkEnd, ClosingTheWindowAndEndingTheLoopBothCloseTheService) {
  // Takes the two ways to the end in turn: the window being destroyed and the loop's exit event.
  for (const bool by_window : {true, false}) {
    AppFixture fixture;
    const auto service = fixture.start();
    if (by_window) {
      on_window_event(fixture.app(), *fixture.framework.handle.window, WindowEvent::destroyed);
    } else {
      on_run_event(fixture.app(), fixture.framework.handle, RunEvent::exit);
    }
    // A closed service still answers commands, with a refusal, so a caller that holds on to the
    // pointer gets a text back.
    EXPECT_EQ(recorder_command(*service, "state", Json::object()).error(), "Recorder sluit af");
    // The second close, as after a closed window the loop ends too, changes nothing.
    on_run_event(fixture.app(), fixture.framework.handle, RunEvent::exit);
    EXPECT_FALSE(is_recorder_running(*service));
  }
}

TEST(FrameworkEnd, EventsBeforeTheServiceRunsDoNothing) {
  AppFixture fixture;
  on_window_event(fixture.app(), *fixture.framework.handle.window, WindowEvent::destroyed);
  on_run_event(fixture.app(), fixture.framework.handle, RunEvent::exit);
  // Neither event may create a service as a side effect of trying to close one.
  EXPECT_FALSE(fixture.app().recorder_service.get().has_value());
}

}  // namespace
}  // namespace veltar
