/*
 * Sends page commands through the dispatcher and checks three layers: which names are taken, how
 * arguments are refused, and which errors are remembered. Most tests use the fixture's command(),
 * which needs the answer before it returns; the last test calls invoke_handler itself to see the
 * moment in between. A table drives the argument cases, and the other tests cover failures around
 * the service and the blocking work.
 */
#include "app/src/page_commands/page_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/app/app_fixture.h"

namespace veltar {
namespace {

using testing::AppFixture;

struct DispatchCase {
  const char* name;
  std::string command;
  Json args;
  // Empty: the answer is the state view.
  std::string refusal;
};

// The api rows show that body must be present but may hold any JSON value, null included, while
// path must be text. Arguments that are no object count as a missing path. The qa rows show the
// order of checks: a bad argument is named first, and only well-formed calls reach the refusal
// that the GUI test is not active.
const DispatchCase dispatch_cases[] = {
    {"api_state", "api", {{"path", "state"}, {"body", Json::object()}}, ""},
    {"api_body_null", "api", {{"path", "state"}, {"body", nullptr}}, ""},
    {"api_body_text", "api", {{"path", "state"}, {"body", "x"}}, ""},
    {"api_extra_argument", "api", {{"path", "state"}, {"body", 1}, {"other", true}}, ""},
    {"api_unknown_path", "api", {{"path", "nope"}, {"body", Json::object()}}, "Onbekende Recorder-opdracht"},
    {"api_enable_without_switch", "api", {{"path", "enable"}, {"body", Json::object()}}, "Schakelaar ontbreekt"},
    {"api_path_missing", "api", {{"body", Json::object()}}, "Ongeldig argument path voor opdracht api: ontbreekt"},
    {"api_path_number",
     "api",
     {{"path", 3}, {"body", Json::object()}},
     "Ongeldig argument path voor opdracht api: moet tekst zijn"},
    {"api_path_null",
     "api",
     {{"path", nullptr}, {"body", Json::object()}},
     "Ongeldig argument path voor opdracht api: moet tekst zijn"},
    {"api_body_missing", "api", {{"path", "state"}}, "Ongeldig argument body voor opdracht api: ontbreekt"},
    {"api_arguments_not_object", "api", Json::array(), "Ongeldig argument path voor opdracht api: ontbreekt"},
    {"qa_report_any_result", "qa_report", {{"result", {{"ok", true}}}}, "GUI-test niet actief"},
    {"qa_report_null_result", "qa_report", {{"result", nullptr}}, "GUI-test niet actief"},
    {"qa_report_result_missing", "qa_report", Json::object(),
     "Ongeldig argument result voor opdracht qa_report: ontbreekt"},
    {"qa_window_action", "qa_window", {{"action", "close"}}, "GUI-test niet actief"},
    {"qa_window_action_number",
     "qa_window",
     {{"action", 1}},
     "Ongeldig argument action voor opdracht qa_window: moet tekst zijn"},
    {"qa_window_action_missing", "qa_window", Json::object(),
     "Ongeldig argument action voor opdracht qa_window: ontbreekt"},
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswersEachCommandAndArgument) {
  AppFixture fixture;
  fixture.start();
  const auto& c = GetParam();
  const auto answer = fixture.command(c.command, c.args);
  ASSERT_TRUE(answer.has_value()) << "not taken";
  const Result<Json>& result = *answer;
  if (c.refusal.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    // Recognises the state view by its number of keys and one of their names, so a key added to
    // the view changes this number too.
    EXPECT_EQ(result->size(), 17u);
    EXPECT_TRUE(result->contains("usb"));
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.refusal);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, Dispatch, ::testing::ValuesIn(dispatch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DispatchNames, OnlyExactNamesAreTakenAndTheRestIsLeftToTheFramework) {
  AppFixture fixture;
  fixture.start();
  // Holds the arguments of api, qa_report and qa_window together, so for those near misses only
  // the name can be the reason for not being taken.
  const Json args = {{"path", "state"}, {"body", Json::object()}, {"result", 1}, {"action", "x"}};
  for (const char* name : {"apj", "API", "ap", "apii", "", "qa_reporx", "qa_windoW", "support_apj", "app_update_inf0",
                           "app_update_opem", "app_update_checks", "app_update_downloaD"}) {
    // No answer at all is expected here, since a refusal would mean that the dispatcher had
    // claimed the name.
    EXPECT_FALSE(fixture.command(name, args).has_value()) << name;
  }
}

// Of the four commands only the first leaves a text. The second succeeds, the third fails on its
// arguments before the recorder is asked, and the fourth is refused under another command than
// api.
TEST(ApiCommand, ErrorTextsAreRememberedUnderTheRecorderAndArgumentErrorsAreNot) {
  AppFixture fixture;
  fixture.start();
  (void)fixture.command("api", {{"path", "nope"}, {"body", Json::object()}});
  (void)fixture.command("api", {{"path", "state"}, {"body", Json::object()}});
  (void)fixture.command("api", {{"body", Json::object()}});
  (void)fixture.command("qa_report", {{"result", 1}});
  EXPECT_EQ(fixture.remembered(), std::vector<std::string>{"recorder: Onbekende Recorder-opdracht"});
}

TEST(ApiCommand, BeforeTheServiceRunsAnswersThatItStillStarts) {
  // start() is left out on purpose: the command makes the context, but no service is in it. This
  // refusal is remembered, unlike an argument error.
  AppFixture fixture;
  const auto answer = fixture.command("api", {{"path", "state"}, {"body", Json::object()}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error(), "Recorder start nog");
  EXPECT_EQ(fixture.remembered(), std::vector<std::string>{"recorder: Recorder start nog"});
}

TEST(ApiCommand, WorkThatEndsWithoutAnAnswerIsReportedToThePageOnly) {
  AppFixture fixture;
  // Throws from within the request's work, after the command has been taken and handed over.
  fixture.deps.ensure_app_running = [](AppId) -> Status { throw std::runtime_error("gone"); };
  fixture.start();
  const auto broken = fixture.command("api", {{"path", "enable"}, {"body", {{"enabled", true}}}});
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->error(), "Recorder-aanvraag afgebroken");

  // The context already exists, so its own dependencies are changed here. This time the handover
  // itself throws and the work never begins, yet the page gets the same text.
  fixture.app().deps.run_blocking = [](std::function<void()>) { throw std::runtime_error("no thread"); };
  const auto unstarted = fixture.command("api", {{"path", "state"}, {"body", Json::object()}});
  ASSERT_TRUE(unstarted.has_value());
  EXPECT_EQ(unstarted->error(), "Recorder-aanvraag afgebroken");
  // Neither break is remembered; the text goes to the page alone.
  EXPECT_TRUE(fixture.remembered().empty());
}

TEST(ApiCommand, RunsItsRequestOffTheDispatchingThread) {
  AppFixture fixture;
  std::vector<std::function<void()>> queued;
  // Keeps the work instead of running it, which separates taking a command from carrying it out.
  fixture.deps.run_blocking = [&queued](std::function<void()> work) { queued.push_back(std::move(work)); };
  fixture.start();
  std::optional<Result<JsonAnswer>> answer;
  // Calls the handler directly, because the fixture's command() fails a test whose answer is not
  // there on return.
  CommandCall call{"api", {{"path", "state"}, {"body", Json::object()}}, [&answer](Result<JsonAnswer> result) {
                     answer.emplace(std::move(result));
                   }};
  EXPECT_TRUE(invoke_handler(fixture.app(), std::move(call)));
  EXPECT_FALSE(answer.has_value());
  ASSERT_EQ(queued.size(), 1u);
  // Running the kept work delivers the answer; until then the page has only been told that its
  // command was taken.
  queued.front()();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok());
}

}  // namespace
}  // namespace veltar
