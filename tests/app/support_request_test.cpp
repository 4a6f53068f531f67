// The support command and the diagnostics reading: what reaches the song-list
// app, the report built here when it does not answer, and what a sibling reads.
#include "app/src/page_commands/support_request.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/src/startup/companion_callbacks.h"
#include "network/src/companion_link/companion_clients.h"
#include "network/src/companion_link/companion_server.h"
#include "tests/app/app_fixture.h"
#include "tests/peers/companion_sibling.h"
#include "tests/support/seeded_secrets.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using testing::AppFixture;
using testing::CompanionSibling;
using testing::TempFolder;

// Neither sibling runs: their data folders are empty.
struct ClosedSiblings {
  // Names two subfolders that nothing here creates. The tests build it after the fixture, whose
  // environment it writes to, and before fixture.start(). A test that needs the song-list app
  // alive adds a CompanionSibling after it.
  explicit ClosedSiblings(AppFixture& fixture) {
    fixture.environment.set("VELTAR_VOSK_DATA", (folder / "vindrel").string());
    fixture.environment.set("DRAUMEL_NATIVE_DATA", (folder / "draumel").string());
  }
  // A default-initialised member, so it exists before the constructor body builds both paths from
  // it, and it lives as long as the struct.
  TempFolder folder;
};

// Puts the input under the command's one argument and unwraps the optional answer unchecked, so it
// fits only a command the app takes. A refusal comes back as the error of the Result.
Result<Json> support(AppFixture& fixture, Json input) {
  return *fixture.command("support_api", {{"input", std::move(input)}});
}

// Keeps the order of the sections, so comparing the list checks both which apps are in the report
// and where each one stands.
std::vector<std::string> apps_of(const Json& report) {
  std::vector<std::string> apps;
  for (const Json& section : report["apps"]) apps.push_back(section["app"].get<std::string>());
  return apps;
}

TEST(SupportApi, RefusesEveryOtherOperation) {
  AppFixture fixture;
  ClosedSiblings siblings(fixture);
  fixture.start();
  // The operation has to be exact text inside an object: "Diagnose" with a capital, the bare text
  // "diagnose" and a number under "op" all get the same refusal as an unknown word.
  for (const Json& input : {Json{{"op", "remote"}}, Json{{"op", "Diagnose"}}, Json("diagnose"), Json(5), Json(nullptr),
                            Json::object(), Json{{"op", 1}}}) {
    EXPECT_EQ(support(fixture, input).error(), "Onbekende diagnoseactie") << write_json(input);
  }
  // An input that is null is present and gets the refusal above; an input that is left out is
  // stopped earlier, by the argument check, with its own text.
  EXPECT_EQ(fixture.command("support_api", Json::object())->error(),
            "Ongeldig argument input voor opdracht support_api: ontbreekt");
  EXPECT_TRUE(fixture.app_starts().empty());
  EXPECT_TRUE(fixture.remembered().empty());
}

TEST(SupportApi, DiagnoseWithTheSiblingsClosedBuildsTheReportHere) {
  AppFixture fixture;
  ClosedSiblings siblings(fixture);
  // Before start() there is no service to report on, so even a valid operation is refused.
  EXPECT_EQ(support(fixture, {{"op", "diagnose"}}).error(), "Recorder start nog");

  const auto service = fixture.start();
  const std::string member(build::band_members[0]);
  {
    // The state is written under its mutex, and the block ends the lock before the command below
    // needs the same profile.
    std::lock_guard lock(service->state->mutex);
    service->state->state.suite_profile = Json{{"member", member}};
  }
  const auto report = support(fixture, {{"op", "diagnose"}});
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ((*report)["protocol"], "veltar-diagnose-1");
  // The order is fixed, and the two index checks below lean on it: 0 is a closed sibling, which
  // still has a section, and 2 is this app.
  EXPECT_EQ(apps_of(*report), (std::vector<std::string>{"korbelt", "draumel", "recorder"}));
  EXPECT_EQ((*report)["apps"][0]["available"], false);
  EXPECT_EQ((*report)["apps"][2]["available"], true);
  EXPECT_EQ((*report)["member"], member);
  // The profile set above holds no band, and the report leaves the key out instead of giving null.
  EXPECT_FALSE(report->contains("band"));
  // Nothing was started for it.
  EXPECT_TRUE(fixture.app_starts().empty());
}

TEST(SupportApi, TheSongListAppIsAskedFirstAndItsAnswersPassUnchanged) {
  AppFixture fixture;
  ClosedSiblings siblings(fixture);
  const Json pending{{"requests", Json::array({{{"id", "r1"}, {"member", "Bas"}}})}};
  // Answers each operation differently, so every reply below can be traced to the branch that gave
  // it; what is neither pending nor answer falls through to the report text.
  CompanionSibling song_list(AppId::vindrel, [&](const Query& query) -> Result<Json> {
    if (query.kind != QueryKind::support) return fail("Alleen support");
    const std::string op = query.input.value("op", "");
    if (op == "pending") return pending;
    if (op == "answer") return Json{{"answered", query.input["request_id"]}};
    return Json{{"report", "van Korbelt"}};
  });
  fixture.start();
  EXPECT_EQ(*support(fixture, {{"op", "pending"}}), pending);
  // The field "extra" has no part in the sibling's answer; it is there to show in asked() that the
  // input is passed on whole, not rebuilt from known fields.
  const Json answer{{"op", "answer"}, {"request_id", "r1"}, {"send", true}, {"extra", 3}};
  EXPECT_EQ(*support(fixture, answer), (Json{{"answered", "r1"}}));
  EXPECT_EQ(*support(fixture, {{"op", "diagnose"}}), (Json{{"report", "van Korbelt"}}));
  // The whole input travels; the song-list app is never started for these.
  const std::vector<Json> asked{{{"support", {{"input", {{"op", "pending"}}}}}},
                                {{"support", {{"input", answer}}}},
                                {{"support", {{"input", {{"op", "diagnose"}}}}}}};
  // Compares kind, input and order together, so a request sent twice or out of turn fails here as
  // well.
  EXPECT_EQ(song_list.asked(), asked);
  EXPECT_TRUE(fixture.app_starts().empty());
}

TEST(SupportApi, PendingWithTheSongListAppClosedIsItsErrorAndStartsNothing) {
  AppFixture fixture;
  ClosedSiblings siblings(fixture);
  fixture.start();
  // Unlike diagnose, this operation has no stand-by answer built here, so the closed sibling shows
  // as an error.
  EXPECT_EQ(support(fixture, {{"op", "pending"}}).error(), "Korbelt is nog niet actief");
  // Too large an answer is refused before any connection.
  CompanionSibling song_list(AppId::vindrel, [](const Query&) -> Result<Json> { return Json::object(); });
  // The id alone is 4100 characters. The sibling is up by now, so its empty list of queries shows
  // that the size stopped the request, not a missing app.
  const Json large{{"op", "answer"}, {"request_id", std::string(4100, 'x')}, {"send", true}};
  EXPECT_EQ(support(fixture, large).error(), "Geen geverifieerde appstatuskoppeling");
  EXPECT_TRUE(song_list.asked().empty());
  EXPECT_TRUE(fixture.app_starts().empty());
}

TEST(SupportApi, SendWakesTheSongListAppAndUploadsOnlyAValidReport) {
  const struct {
    const char* name;
    Status woken;
    Json song_list_report;  // null: the song-list app refuses "diagnose"
    std::string result;     // empty: the upload's answer
    std::size_t asked;      // queries the song-list app received (its own section is asked for too)
  } cases[] = {
      {"not installed", fail("Korbelt is niet geïnstalleerd"), nullptr, "Korbelt is niet geïnstalleerd", 0},
      {"report built here", success(), nullptr, "", 3},
      {"invalid report of the song-list app", success(), Json{{"protocol", "anders"}},
       "Geen geverifieerde appstatuskoppeling", 1},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    ClosedSiblings siblings(fixture);
    fixture.ensure_result = c.woken;
    // Declared before song_list, whose handler writes to it by reference, so it outlives the
    // sibling. It starts as null, and still being null afterwards means that nothing was uploaded.
    Json uploaded;
    CompanionSibling song_list(AppId::vindrel, [&](const Query& query) -> Result<Json> {
      if (query.kind == QueryKind::diagnostic_upload) {
        uploaded = query.diagnosis;
        return Json{{"stored", true}};
      }
      if (query.kind == QueryKind::support && !c.song_list_report.is_null()) return c.song_list_report;
      // Also refuses the read of the app's own section; the report built here must still list
      // korbelt.
      return fail("Korbelt weet het niet");
    });
    fixture.start();
    const auto sent = support(fixture, {{"op", "send"}});
    // Holds for all three cases: the start is attempted and recorded even when it ends in a
    // failure.
    EXPECT_EQ(fixture.app_starts(), std::vector<std::string>{"vindrel"}) << c.name;
    if (c.result.empty()) {
      ASSERT_TRUE(sent.ok()) << c.name << ": " << sent.error();
      EXPECT_EQ(*sent, (Json{{"stored", true}})) << c.name;
      EXPECT_EQ(apps_of(uploaded), (std::vector<std::string>{"korbelt", "draumel", "recorder"})) << c.name;
    } else {
      // An unexpected success is compared as empty text, which differs from the expected refusal,
      // so error() is not read from a successful result.
      EXPECT_EQ(sent.ok() ? "" : sent.error(), c.result) << c.name;
      EXPECT_TRUE(uploaded.is_null()) << c.name;
    }
    // Not installed gives 0, as waking fails first. The report built here gives 3: the refused
    // diagnose, the app's own section and the upload. The invalid report gives 1, because no
    // upload follows it.
    EXPECT_EQ(song_list.asked().size(), c.asked) << c.name;
  }
}

TEST(SupportApi, WorkThatEndsWithoutAnAnswerIsAborted) {
  AppFixture fixture;
  ClosedSiblings siblings(fixture);
  // Throws where a Status is expected, so the work ends before it can answer. The caller must
  // still get one answer, and the exception must not end up among the remembered errors.
  fixture.deps.ensure_app_running = [](AppId) -> Status { throw std::runtime_error("weg"); };
  fixture.start();
  EXPECT_EQ(support(fixture, {{"op", "send"}}).error(), "Diagnose afgebroken");
  EXPECT_TRUE(fixture.remembered().empty());
}

// A sibling reads the snapshot over the companion link; no seeded secret in
// the state or the remembered errors reaches it.
TEST(DiagnosticsReading, ASiblingReadsTheFilteredSnapshot) {
  AppFixture fixture;
  ClosedSiblings siblings(fixture);
  // Puts the default snapshot builder in the fixture's dependencies, so the text read over the
  // link has gone through the real filtering.
  fixture.deps.build_support_snapshot = default_application_dependencies().build_support_snapshot;
  const auto service = fixture.start();
  std::string seeded;
  // Each phrase carries its secret in running text; the checks at the end look for the bare
  // secret.
  for (const auto& secret : seeded_secrets()) seeded += secret.phrase + " ";
  {
    std::lock_guard lock(service->state->mutex);
    service->state->state.error = "Fout bij verbinden (" + seeded + ")";
    service->state->state.network_error = "Mac gaf: " + seeded;
  }
  auto link = start_companion_server(fixture.data_folder, AppId::recorder, make_companion_handlers(fixture.app()));
  ASSERT_TRUE(link.ok()) << link.error();
  const auto read = query_companion(AppId::recorder, testing::reading(QueryKind::diagnostics));
  // Stopped before the assertion on the reading, which leaves the test on failure and would
  // otherwise skip this call.
  stop_companion_server(*link);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)["app"], "recorder");
  EXPECT_EQ((*read)["version"], std::string(build::app_version));
  const std::string text = write_json(*read);
  // The marker proves that seeded text reached the snapshot and was replaced there. Without this
  // check the search below would also pass on a snapshot with no errors in it.
  EXPECT_NE(text.find("[weggefilterd]"), std::string::npos) << text;
  for (const auto& secret : seeded_secrets()) EXPECT_EQ(text.find(secret.secret), std::string::npos) << secret.secret;
}

}  // namespace
}  // namespace veltar
