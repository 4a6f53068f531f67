// Starting a sibling app: wake it, else start its installed program in the
// background and wait for it; the back-off after a failed start.
#include "network/src/suite_start/sibling_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "network/src/companion_link/companion_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::read_text_file;
using testing::TempFolder;

// No test-environment variable, and roaming and local folders of the test's own.
struct SuiteFolders {
  SuiteFolders() {
    // VELTAR_BACKGROUND is cleared as well, so the value 1 that the started program records later
    // must come from the start itself and is not inherited from this process.
    for (const char* variable : {"VELTAR_VOSK_DATA", "DRAUMEL_NATIVE_DATA", "VELTAR_RECORDER_DATA",
                                 "VELTAR_WIRN_DEV_ORIGIN", "VELTAR_BACKGROUND"}) {
      environment.unset(variable);
    }
    environment.set("APPDATA", (folder / "roaming").string());
    environment.set("LOCALAPPDATA", (folder / "local").string());
  }
  // The place under LOCALAPPDATA where an installed program is expected; the last test compares
  // the path given to the starter with it.
  std::filesystem::path program() const {
    return folder / "local" / "Programs" / "VELTAR" / "Korbelt" / "VELTAR Korbelt";
  }
  // The app's data folder under APPDATA. The fake sibling writes its record here and looks here
  // for its stop file, and the tests open a link server on it.
  std::filesystem::path data() const { return folder / "roaming" / "nl.veltar.vindrel"; }
  // Installs by symlink, so the target is started through the installed path while staying where
  // it is. Call it once per folder: creating a link that already exists throws.
  void install(const std::filesystem::path& target) const {
    std::filesystem::create_directories(program().parent_path());
    std::filesystem::create_symlink(target, program());
  }

  // Declared before the environment, so it is created first and destroyed last.
  TempFolder folder;
  testing::ScopedEnvironment environment;
};

// Polls every 10 ms on the real clock, because it waits for a real process that no manual clock
// can hurry. The condition is tried before the deadline is looked at, so it runs at least once.
bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(SiblingStart, StartsTheInstalledProgramInTheBackgroundAndWaitsForItsLink) {
  SuiteFolders suite;
  // The helper program must lie in the same folder as the running test binary, which Linux gives
  // through /proc/self/exe.
  suite.install(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake_sibling");
  AppStartGuards guards;
  std::atomic<int> starts{0};
  // Counts the call and then really starts the process; the comma operator passes on the result of
  // the start.
  const StartProcess counting = [&](const ProcessStart& start) { return ++starts, start_detached_process(start); };

  ASSERT_TRUE(ensure_app_running(AppId::vindrel, guards, system_clock(), counting).ok());
  EXPECT_EQ(starts, 1);
  const std::string record = read_text_file(suite.data() / "started.txt");
  // The record opens with the process id on a line of its own; stoi stops at the line break. What
  // follows is the argument and the variable that the program received.
  const pid_t pid = std::stoi(record);
  EXPECT_EQ(record.substr(record.find('\n') + 1), "--veltar-background\nVELTAR_BACKGROUND=1\n");
  // A session of its own: it outlives this one and our terminal's signals.
  EXPECT_EQ(::getsid(pid), pid);

  // It answers now: woken, not started again.
  EXPECT_TRUE(ensure_app_running(AppId::vindrel, guards, system_clock(), counting).ok());
  EXPECT_EQ(starts, 1);

  // Once it ends it is reaped, not left as a zombie.
  testing::write_text_file(suite.data() / "stop", "");
  // Signal 0 sends nothing and only asks whether the process exists. A zombie still counts as
  // existing, so ESRCH appears only after its exit has been collected.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

TEST(SiblingStart, AFailedStartIsNotTriedAgainForThreeSeconds) {
  SuiteFolders suite;
  ManualClock clock;
  AppStartGuards guards;
  int starts = 0;
  // Would fail any start, but the missing program is noticed earlier, so the count is still 0 at
  // the end.
  const StartProcess refused = [&](const ProcessStart&) { return ++starts, Status(fail("No such file or directory")); };
  const std::string not_installed = "VELTAR Korbelt: VELTAR Korbelt is niet ge\xc3\xafnstalleerd op dit toestel";
  const std::string back_off = "Korbelt kon nog niet starten; probeer over enkele seconden opnieuw";

  EXPECT_EQ(ensure_app_running(AppId::vindrel, guards, clock, refused).error(), not_installed);
  // Just inside the limit: at 2999 ms the call is held back, at 3000 ms it tries in full again.
  // The call that was held back does not lengthen the wait, or the next one would be held back
  // too.
  clock.advance(2999ms);
  EXPECT_EQ(ensure_app_running(AppId::vindrel, guards, clock, refused).error(), back_off);
  clock.advance(1ms);
  EXPECT_EQ(ensure_app_running(AppId::vindrel, guards, clock, refused).error(), not_installed);
  // A folder by the program's name is no program.
  std::filesystem::create_directories(suite.program());
  // The try at 3000 ms failed as well and began a new back-off, so a full three seconds must pass
  // again.
  clock.advance(3s);
  EXPECT_EQ(ensure_app_running(AppId::vindrel, guards, clock, refused).error(), not_installed);
  EXPECT_EQ(starts, 0);

  // The user starts the app by hand during the back-off: woken, the failure forgotten.
  auto running =
      start_companion_server(suite.data(), AppId::vindrel, {.wake = [] { return success(); }, .open = {}, .query = {}});
  ASSERT_TRUE(running.ok());
  // The clock has not moved since the last failure, so the back-off still runs; an app that
  // answers gets past it.
  EXPECT_TRUE(ensure_app_running(AppId::vindrel, guards, clock, refused).ok());
  stop_companion_server(*running);
  // Still the same moment on the clock. Had the earlier failure been remembered, this would give
  // the back-off text instead of a full new try.
  EXPECT_EQ(ensure_app_running(AppId::vindrel, guards, clock, refused).error(), not_installed);
}

TEST(SiblingStart, EachStartFailureIsNamedAndRemembered) {
  // Each row prepares the folders, chooses what the starter returns, and gives the error and the
  // time that the call takes on the manual clock. An empty duration means that it fails without
  // waiting.
  const struct {
    const char* name;
    std::function<void(SuiteFolders&)> prepare;
    std::function<Status()> start;
    std::string error;
    Clock::Duration waited;
  } cases[] = {
      {"test environment",
       [](SuiteFolders& s) {
         s.environment.set("VELTAR_WIRN_DEV_ORIGIN", "");
         // The program is installed here too, so the refusal comes from the variable and not from
         // a missing program.
         s.install("/bin/true");
       },
       [] { return success(); },
       "VELTAR Korbelt: Testomgeving: gebruik een eigen appstart-fixture; er wordt geen ge\xc3\xafnstalleerde app "
       "gestart",
       {}},
      {"no local folder",
       [](SuiteFolders& s) {
         // All three are cleared, so none of them can supply a local folder.
         for (const char* variable : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) s.environment.unset(variable);
       },
       [] { return success(); },
       "VELTAR Korbelt: Appinstallatie ontbreekt",
       {}},
      {"cannot start",
       [](SuiteFolders& s) { s.install("/bin/true"); },
       [] { return Status(fail("Permission denied")); },
       "VELTAR Korbelt: VELTAR Korbelt kon niet starten",
       {}},
      {"started but never answers", [](SuiteFolders& s) { s.install("/bin/true"); }, [] { return success(); },
       "VELTAR Korbelt: de achtergrondfunctie is niet gereed. Open of update de app en controleer de koppeling", 10s},
      {"the starter failed while holding the entry",
       [](SuiteFolders& s) { s.install("/bin/true"); },
       []() -> Status { throw std::runtime_error("gone"); },
       "Appstart bezet",
       {}},
  };
  for (const auto& c : cases) {
    SuiteFolders suite;
    c.prepare(suite);
    ManualClock clock;
    AppStartGuards guards;
    int starts = 0;
    const StartProcess start = [&](const ProcessStart& process) {
      ++starts;
      // Runs only in the rows that get as far as starting; the first two are refused before that.
      EXPECT_EQ(process.program, suite.program()) << c.name;
      EXPECT_EQ(process.arguments, std::vector<std::string>{"--veltar-background"}) << c.name;
      return c.start();
    };
    const auto began = clock.now();
    Status first = success();
    // Only the last row throws. The exception leaves the first call while the entry is still
    // taken, so the second call on the same guards finds it occupied, and that is the error the
    // row expects.
    try {
      first = ensure_app_running(AppId::vindrel, guards, clock, start);
    } catch (const std::runtime_error&) {
      first = ensure_app_running(AppId::vindrel, guards, clock, start);
    }
    EXPECT_EQ(first.ok() ? "" : first.error(), c.error) << c.name;
    // The ten seconds of the row that never answers pass on the manual clock, so the test does not
    // spend them.
    EXPECT_EQ(clock.now() - began, c.waited) << c.name;
    // Every other failure must start the back-off. In the row that waited ten seconds this also
    // shows that the three seconds count from the failure: counted from the beginning of the
    // attempt, they would be over by now.
    if (c.error != "Appstart bezet") {
      EXPECT_EQ(ensure_app_running(AppId::vindrel, guards, clock, start).error(),
                "Korbelt kon nog niet starten; probeer over enkele seconden opnieuw")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace veltar
