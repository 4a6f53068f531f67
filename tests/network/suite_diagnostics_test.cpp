// The diagnose report gathered on this PC: what each sibling's answer turns
// into, the band rule, and the network part of this app's section.
#include "network/src/support/suite_diagnostics.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "network/src/companion_requests/companion_messages.h"
#include "network/src/diagnostics/diagnose_section.h"
#include "tests/peers/canned_peer.h"
#include "tests/peers/companion_sibling.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::CannedPeer;
using testing::CompanionSibling;
using testing::ScopedEnvironment;
using testing::TempFolder;

// The section of the app that gathers the report. It needs no query and comes last in the expected
// list of apps.
const Json own_section{{"app", "recorder"}, {"version", "0.1.24"}, {"available", true}, {"logs", Json::array()}};

// A complete section as a sibling would send it. The app name is a parameter, so that a row can
// let the sibling answer under another app's name.
Json mixing_section(std::string_view app) {
  return {{"app", std::string(app)},
          {"version", "2.0.1"},
          {"platform", "windows"},
          {"available", true},
          {"logs", Json::array({"Kanaal 3 stil"})}};
}

// Expected sections go through the same filter as those in the report, so a comparison shows which
// section was taken and not what the filter changes. The section must be one that the filter
// accepts, because the result is used unchecked.
Json filtered(const Json& section) { return *filter_app_section(section); }

struct SiblingCase {
  const char* name;
  // Empty: a reply our server never gives, another query echoed.
  std::function<Result<Json>(const Query&)> answer;
  bool taken;  // the answer is the mixing app's section
};

TEST(CollectAppDiagnostics, EachSiblingAnswerGivesItsSectionOrThePlaceholder) {
  // Only a section that names the asked app is taken. An error, null, another app's name or no
  // name at all each give the placeholder, while the report itself still succeeds.
  const SiblingCase cases[] = {
      {"valid section", [](const Query&) -> Result<Json> { return mixing_section("draumel"); }, true},
      {"error", [](const Query&) -> Result<Json> { return fail("Draumel start nog"); }, false},
      {"wrong echo", {}, false},
      {"null", [](const Query&) -> Result<Json> { return Json(nullptr); }, false},
      {"another suite app", [](const Query&) -> Result<Json> { return mixing_section("korbelt"); }, false},
      {"unknown app", [](const Query&) -> Result<Json> { return mixing_section("mixer"); }, false},
      {"no app",
       [](const Query&) -> Result<Json> {
         return Json{{"version", "2.0.1"}};
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder song_list_closed;
    ScopedEnvironment environment;
    // Points the korbelt app's data at an empty folder where nothing answers, which gives the
    // korbelt placeholder expected in every row.
    environment.set("VELTAR_VOSK_DATA", song_list_closed.path().string());
    // Each row fills exactly one of the two. They are declared out here so that the peer is still
    // there when the report is collected.
    std::optional<CompanionSibling> sibling;
    std::optional<CannedPeer> echo;
    if (c.answer) {
      sibling.emplace(AppId::draumel, c.answer);
    } else {
      // The section inside is valid, but the reply repeats a default query instead of the one
      // asked, so only the echo can be the reason for the placeholder.
      echo.emplace(AppId::draumel, query_reply(AppId::draumel, Query{}, mixing_section("draumel")));
    }
    ManualClock clock;
    const auto report = collect_app_diagnostics(own_section, "", std::nullopt, clock);
    ASSERT_TRUE(report.ok()) << report.error();
    // The order is fixed: korbelt, draumel, recorder, whatever the siblings answer.
    const Json expected_apps = Json::array(
        {filtered(placeholder_section("korbelt")),
         filtered(c.taken ? mixing_section("draumel") : placeholder_section("draumel")), filtered(own_section)});
    EXPECT_EQ((*report)["apps"], expected_apps);
  }
}

TEST(CollectAppDiagnostics, ASiblingThatStaysSilentGetsThePlaceholderAfterFiveSeconds) {
  TempFolder song_list_closed;
  ScopedEnvironment environment;
  environment.set("VELTAR_VOSK_DATA", song_list_closed.path().string());
  // Can be set only once, so a second query to this sibling would throw in its handler.
  std::promise<void> asked;
  std::promise<void> released;
  // A shared future, because the handler keeps its own copy and a plain future cannot be copied.
  auto release = released.get_future().share();
  CompanionSibling silent(AppId::draumel, [&asked, release](const Query&) -> Result<Json> {
    asked.set_value();
    release.wait();
    return mixing_section("draumel");
  });
  ManualClock clock;
  // Runs on a second thread, since the collection blocks until the manual clock passes the limit
  // and this thread has to move that clock.
  auto collected = std::async(std::launch::async,
                              [&clock] { return collect_app_diagnostics(own_section, "", std::nullopt, clock); });
  // The clock may move only once the query has arrived. Moved earlier, the limit could be counted
  // from the later time, which the clock would then never reach.
  asked.get_future().wait();
  clock.advance(sibling_diagnostics_wait - std::chrono::milliseconds(1));
  // One millisecond before the limit the collection must still be waiting; the 100 real
  // milliseconds give a premature end the time to show.
  EXPECT_EQ(collected.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clock.advance(std::chrono::milliseconds(1));
  const auto report = collected.get();
  // Let go only after the report is there, so the late answer cannot have contributed to it. The
  // handler waits for this, so it must happen before the test ends.
  released.set_value();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ((*report)["apps"][1], filtered(placeholder_section("draumel")));
}

TEST(CollectAppDiagnostics, TheBandGoesOnOnlyWhenTheMixingAppManagesIt) {
  // Every row passes the same band, and the role inside it plays no part: what decides is the role
  // in the wirn block of the draumel answer.
  const Json band{{"role", "leader"}, {"online_count", 3}};
  const struct {
    const char* name;
    std::optional<Json> draumel;  // nothing: no answer
    bool kept;
  } cases[] = {
      {"beheer", Json{{"app", "draumel"}, {"wirn", {{"role", "beheer"}}}}, true},
      {"member", Json{{"app", "draumel"}, {"wirn", {{"role", "member"}}}}, false},
      {"no wirn", Json{{"app", "draumel"}}, false},
      {"beheer from another app", Json{{"app", "korbelt"}, {"wirn", {{"role", "beheer"}}}}, false},
      {"placeholder", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    // The last argument takes the place of asking over the link, so this test needs no peers and
    // no folders.
    const auto report =
        collect_app_diagnostics(own_section, "", band, clock, [&](AppId app, const Query&) -> Result<Json> {
          // Korbelt gives an error in every row. The row that claims beheer for another app is
          // therefore draumel answering with korbelt's name, and its role must not count.
          if (app == AppId::draumel && c.draumel) return *c.draumel;
          return fail("App is afgesloten");
        });
    ASSERT_TRUE(report.ok()) << c.name << ": " << report.error();
    EXPECT_EQ(report->contains("band"), c.kept) << c.name;
  }
}

TEST(CollectAppDiagnostics, TheOwnSectionIsFoundByItsAppAndOnlyTheOthersAreAsked) {
  const struct {
    const char* name;
    // An app outside the table cannot be matched to an entry, so all three are asked. The report
    // still has three sections, so the unknown one is not added as a fourth.
    Json own;
    std::vector<AppId> asked;
  } cases[] = {
      {"recorder", own_section, {AppId::vindrel, AppId::draumel}},
      {"outside the table", Json{{"app", "mixer"}}, {AppId::vindrel, AppId::draumel, AppId::recorder}},
  };
  for (const auto& c : cases) {
    std::vector<AppId> asked;
    ManualClock clock;
    const auto report = collect_app_diagnostics(c.own, "", std::nullopt, clock, [&](AppId app, const Query& query) {
      EXPECT_EQ(query.kind, QueryKind::diagnostics);
      asked.push_back(app);
      return Result<Json>(fail("App is afgesloten"));
    });
    ASSERT_TRUE(report.ok()) << c.name;
    // Compares the order as well: the siblings are asked in the order of the report.
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ((*report)["apps"].size(), 3u) << c.name;
  }
}

TEST(NetworkStatusBlock, CopiesTheBridgeValuesAsTheyAre) {
  // Only names change: mobile_tunnel_active becomes bridge_active. A missing value becomes null,
  // on_request is left out, and the text "ja" passes unconverted because the block does not check
  // types.
  const struct {
    const char* name;
    Json bridge;
    Json network;
  } cases[] = {
      {"full",
       {{"available", true}, {"mobile_tunnel_active", false}, {"requests_today", 4}, {"bytes_today", 900}},
       {{"bridge_available", true}, {"bridge_active", false}, {"requests_today", 4}, {"bytes_today", 900}}},
      {"no client file",
       {{"available", false}, {"on_request", false}},
       {{"bridge_available", false},
        {"bridge_active", nullptr},
        {"requests_today", nullptr},
        {"bytes_today", nullptr}}},
      {"a text for available",
       {{"available", "ja"}},
       {{"bridge_available", "ja"}, {"bridge_active", nullptr}, {"requests_today", nullptr}, {"bytes_today", nullptr}}},
  };
  for (const auto& c : cases) {
    Json expected = c.network;
    // These two are null whatever the bridge reports.
    expected["wifi"] = nullptr;
    expected["direct_internet"] = nullptr;
    EXPECT_EQ(network_status_block(c.bridge), expected) << c.name;
  }
}

}  // namespace
}  // namespace veltar
