/*
 * Runs the update commands against replaced outside calls and checks both the answer and what was
 * reached. UpdateCommands swaps the check, the download, the downloads folder and the process
 * start for lambdas that read its members, and all but the folder lookup write a line to its log.
 * A table case arranges those members, runs one command and compares the answer or refusal with
 * the log. The last test holds back the blocking work to show that the commands do nothing outside
 * on the calling thread. No test starts the service, so the commands must work without it.
 */
#include "app/src/app_updates/update_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/src/page_commands/page_commands.h"
#include "tests/app/app_fixture.h"

namespace veltar {
namespace {

using testing::AppFixture;

// Serves both as the release argument and, written as JSON, as part of the expected log line.
const Json offered = {{"size", 3}, {"url", "https://x/downloads/a.exe"}, {"version", "0.1.25"}};

// The update commands with the site, the user's folders and the file manager
// in the test's hands; each outside call is logged as one line.
struct UpdateCommands {
  // The lambdas keep a pointer to this object and read its members at call time, so a case may
  // change an answer after construction, but the object must not be copied or moved.
  UpdateCommands() {
    // Fixed, so the answers and log lines do not depend on the machine that runs the tests.
    fixture.deps.updates.platform = "windows";
    fixture.deps.updates.check = [this](std::string_view app, std::string_view platform, std::string_view current,
                                        bool force) -> Result<Json> {
      // Logged before the throw below, so a check that ends in an exception still shows that it
      // was reached.
      log.push_back("check " + std::string(app) + " " + std::string(platform) + " " + std::string(current) +
                    (force ? " forced" : ""));
      if (check_throws) throw std::runtime_error("gone");
      return check_answer;
    };
    fixture.deps.updates.download = [this](std::string_view app, std::string_view platform, std::string_view current,
                                           const Json& release, const std::filesystem::path& folder,
                                           bool confirmed) -> Result<Json> {
      // The release is written as JSON, which keeps its type visible: a release given as bare text
      // appears with its quotes.
      log.push_back("download " + std::string(app) + " " + std::string(platform) + " " + std::string(current) + " " +
                    write_json(release) + " " + folder.string() + (confirmed ? " confirmed" : ""));
      if (download_throws) throw std::runtime_error("gone");
      return download_answer;
    };
    fixture.deps.updates.downloads_folder = [this] { return downloads; };
    fixture.deps.updates.start_process = [this](const ProcessStart& start) -> Status {
      std::string line = "start " + start.program.string();
      // Brackets mark where each argument begins and ends; the folder has a space in its name and
      // must still arrive as one argument.
      for (const auto& argument : start.arguments) line += " [" + argument + "]";
      log.push_back(line);
      return start_result;
    };
  }

  // A command that nobody takes is recorded as a failure and turned into a refusal, so the caller
  // can go on without reading an empty optional.
  Result<Json> run(const std::string& name, Json args) {
    auto answer = fixture.command(name, std::move(args));
    EXPECT_TRUE(answer.has_value()) << name << " not taken";
    return answer ? *answer : Result<Json>(fail("not taken"));
  }

  AppFixture fixture;
  std::vector<std::string> log;
  // By default every outside call succeeds, so a case only has to arrange the one thing that goes
  // wrong.
  Result<Json> check_answer = Json{{"status", "current"}};
  Result<Json> download_answer = Json{{"path", "/d/x.exe"}, {"version", "0.1.25"}};
  bool check_throws = false;
  bool download_throws = false;
  // Cleared by a case to act as a user without a downloads folder.
  std::optional<std::filesystem::path> downloads = std::filesystem::path("/home/band/Downloads");
  Status start_result = success();
};

// The answer carries the status "idle" and the log stays empty: the version comes from the app
// itself, not from the update site.
TEST(UpdateCommandInfo, AnswersTheInstalledVersionAtOnceWithoutAnyRequest) {
  UpdateCommands t;
  auto& log = t.log;
  const auto info = t.run("app_update_info", Json::object());
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(write_json(*info), R"({"app":"recorder","current":"0.1.24","platform":"windows","status":"idle"})");
  EXPECT_TRUE(log.empty());
}

// A case fills either answer or refusal. An empty refusal means that the command has to succeed,
// so an expected refusal always needs its text.
struct CommandCase {
  const char* name;
  std::string command;
  Json args;
  // Runs before the command; left empty when the defaults will do.
  std::function<void(UpdateCommands&)> arrange;
  // The answer as JSON text, or the refusal.
  std::string answer;
  std::string refusal;
  // The outside calls in order. An empty list beside a refusal says that the command was stopped
  // before it reached anything.
  std::vector<std::string> log;
};

// This text and the folder below are built at start-up in the order they are defined, so they must
// stay after offered and before the table that joins them into log lines.
const std::string release_text = write_json(offered);
// The downloads folder of UpdateCommands with two levels added, the last one this app's name.
// Downloading and opening must use the same path.
const std::string folder = "/home/band/Downloads/VELTAR Updates/recorder";

const CommandCase command_cases[] = {
    {"check",
     "app_update_check",
     {{"force", false}},
     {},
     R"({"status":"current"})",
     "",
     {"check recorder windows 0.1.24"}},
    {"check_forced",
     "app_update_check",
     {{"force", true}},
     {},
     R"({"status":"current"})",
     "",
     {"check recorder windows 0.1.24 forced"}},
    {"check_refused_unchanged",
     "app_update_check",
     {{"force", true}},
     [](UpdateCommands& t) { t.check_answer = fail("Geen verbinding met de updateserver"); },
     "",
     "Geen verbinding met de updateserver",
     {"check recorder windows 0.1.24 forced"}},
    {"check_ends_without_outcome",
     "app_update_check",
     {{"force", false}},
     [](UpdateCommands& t) { t.check_throws = true; },
     "",
     "Updatecontrole afgebroken",
     {"check recorder windows 0.1.24"}},
    {"check_no_thread",
     "app_update_check",
     {{"force", false}},
     [](UpdateCommands& t) {
       // Throws before the work is ever run, so the log stays empty, yet the caller gets the same
       // refusal as when the check itself throws.
       t.fixture.app().deps.run_blocking = [](std::function<void()>) { throw std::runtime_error("no thread"); };
     },
     "",
     "Updatecontrole afgebroken",
     {}},
    {"check_force_missing",
     "app_update_check",
     Json::object(),
     {},
     "",
     "Ongeldig argument force voor opdracht app_update_check: ontbreekt",
     {}},
    {"check_force_text",
     "app_update_check",
     {{"force", "true"}},
     {},
     "",
     "Ongeldig argument force voor opdracht app_update_check: moet waar of onwaar zijn",
     {}},
    {"download",
     "app_update_download",
     {{"confirmedRelease", offered}, {"confirmed", true}},
     {},
     R"({"path":"/d/x.exe","version":"0.1.25"})",
     "",
     {"download recorder windows 0.1.24 " + release_text + " " + folder + " confirmed"}},
    {"download_passes_any_release_on",
     "app_update_download",
     {{"confirmedRelease", "0.1.25"}, {"confirmed", true}},
     {},
     R"({"path":"/d/x.exe","version":"0.1.25"})",
     "",
     {"download recorder windows 0.1.24 \"0.1.25\" " + folder + " confirmed"}},
    {"download_unconfirmed",
     "app_update_download",
     {{"confirmedRelease", offered}, {"confirmed", false}},
     {},
     "",
     "Bevestig eerst de update-download",
     {}},
    {"download_without_folder",
     "app_update_download",
     {{"confirmedRelease", offered}, {"confirmed", true}},
     [](UpdateCommands& t) { t.downloads.reset(); },
     "",
     "Downloadmap niet beschikbaar",
     {}},
    {"download_refused_unchanged",
     "app_update_download",
     {{"confirmedRelease", offered}, {"confirmed", true}},
     [](UpdateCommands& t) { t.download_answer = fail("Bestandscontrole mislukt; update niet bewaard"); },
     "",
     "Bestandscontrole mislukt; update niet bewaard",
     {"download recorder windows 0.1.24 " + release_text + " " + folder + " confirmed"}},
    {"download_ends_without_outcome",
     "app_update_download",
     {{"confirmedRelease", offered}, {"confirmed", true}},
     [](UpdateCommands& t) { t.download_throws = true; },
     "",
     "Download afgebroken",
     {"download recorder windows 0.1.24 " + release_text + " " + folder + " confirmed"}},
    {"download_confirmed_missing",
     "app_update_download",
     {{"confirmedRelease", offered}},
     {},
     "",
     "Ongeldig argument confirmed voor opdracht app_update_download: ontbreekt",
     {}},
    {"download_release_missing",
     "app_update_download",
     {{"confirmed", true}},
     {},
     "",
     "Ongeldig argument confirmedRelease voor opdracht app_update_download: ontbreekt",
     {}},
    {"open", "app_update_open", Json::object(), {}, "null", "", {"start xdg-open [" + folder + "]"}},
    {"open_without_folder",
     "app_update_open",
     Json::object(),
     [](UpdateCommands& t) { t.downloads.reset(); },
     "",
     "Downloadmap niet beschikbaar",
     {}},
    {"open_program_missing",
     "app_update_open",
     Json::object(),
     [](UpdateCommands& t) { t.start_result = fail("No such file or directory"); },
     "",
     "Downloadmap kon niet openen",
     {"start xdg-open [" + folder + "]"}},
};

class UpdateCommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(UpdateCommandTable, AnswersAndReachesOutAsTheCommandSays) {
  const auto& c = GetParam();
  UpdateCommands t;
  // Calling an empty std::function throws, so a case without an arrangement is skipped here.
  if (c.arrange) c.arrange(t);
  const auto answer = t.run(c.command, c.args);
  if (c.refusal.empty()) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(write_json(*answer), c.answer);
  } else {
    ASSERT_FALSE(answer.ok()) << write_json(*answer);
    EXPECT_EQ(answer.error(), c.refusal);
  }
  // Compared after refusals too, so a refused download must not have reached the site, and a
  // failed open must show its one attempt.
  EXPECT_EQ(t.log, c.log);
  // Refusals go to the caller only; none of the cases may leave a remembered error.
  EXPECT_TRUE(t.fixture.remembered().empty());
}

// The case names become part of the test names, so they have to be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, UpdateCommandTable, ::testing::ValuesIn(command_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCommandThreads, CheckDownloadAndOpenRunOffTheDispatchingThread) {
  UpdateCommands t;
  auto& fixture = t.fixture;
  auto& log = t.log;
  std::vector<std::function<void()>> queued;
  // Keeps the work instead of running it, which separates what a command does at once from what it
  // leaves for the blocking thread.
  fixture.deps.run_blocking = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
  std::vector<std::string> answers;
  // Puts answers and refusals in one list, so an unexpected refusal shows up as its text in the
  // comparison.
  const auto collect = [&](Result<JsonAnswer> answer) {
    answers.push_back(answer ? write_json(std::move(*answer)) : answer.error());
  };
  ASSERT_TRUE(invoke_handler(fixture.app(), {"app_update_check", {{"force", false}}, collect}));
  ASSERT_TRUE(invoke_handler(fixture.app(),
                             {"app_update_download", {{"confirmedRelease", offered}, {"confirmed", true}}, collect}));
  ASSERT_TRUE(invoke_handler(fixture.app(), {"app_update_open", Json::object(), collect}));
  // All three commands were accepted, yet nothing has been answered or called outside; a command
  // that did its work directly would show here.
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(queued.size(), 3u);
  // Run in the order queued, so the answers line up with the calls: check, download, and null for
  // open.
  for (auto& work : queued) work();
  EXPECT_EQ(answers,
            (std::vector<std::string>{R"({"status":"current"})", R"({"path":"/d/x.exe","version":"0.1.25"})", "null"}));
}

}  // namespace
}  // namespace veltar
