/*
 * Checks the memory of recent error lines per app and the block of log lines built from it for
 * diagnostics. A line passes a filter first, is then compared with the newest stored line of its
 * app, and pushes out the oldest once there are thirty. app_logs_block puts these remembered lines
 * before the ones a section brings itself, under the same limit. Most tests use a local ErrorLog;
 * the last one uses the log shared by the whole process.
 */
#include "network/src/diagnostics/error_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltar {
namespace {

using Lines = std::vector<std::string>;

// The comparison looks at the newest line alone, so A is stored again once B has come between.
TEST(ErrorLog, RepeatOfTheNewestLineIsStoredOnce) {
  ErrorLog log;
  log.remember("recorder", "A");
  log.remember("recorder", "A");
  EXPECT_EQ(log.lines("recorder"), (Lines{"A"}));
  log.remember("recorder", "B");
  log.remember("recorder", "A");
  EXPECT_EQ(log.lines("recorder"), (Lines{"A", "B", "A"}));
}

// The line break is filtered away and both addresses turn into the same placeholder, so four calls
// leave two lines.
TEST(ErrorLog, RepeatsAreComparedAfterFiltering) {
  ErrorLog log;
  log.remember("korbelt", "Geen verbinding");
  log.remember("korbelt", "Geen verbinding\n");
  log.remember("korbelt", "Mixer 192.168.1.5 zwijgt");
  log.remember("korbelt", "Mixer 10.0.0.7 zwijgt");
  EXPECT_EQ(log.lines("korbelt"), (Lines{"Geen verbinding", "Mixer [weggefilterd] zwijgt"}));
}

// With 31 lines added, "Fout 1" drops out and 2 to 31 remain.
TEST(ErrorLog, KeepsTheNewestThirtyOldestFirst) {
  ErrorLog log;
  for (int i = 1; i <= 31; ++i) log.remember("recorder", "Fout " + std::to_string(i));
  Lines expected;
  for (int i = 2; i <= 31; ++i) expected.push_back("Fout " + std::to_string(i));
  EXPECT_EQ(log.lines("recorder"), expected);
}

TEST(ErrorLog, StoresOnlyFilteredNonEmptyLinesOfDiagnosticsApps) {
  ErrorLog log;
  // App names must match exactly: "Recorder" and "recorder " are ignored, and the reads below show
  // that they did not end up under "recorder" either.
  for (const char* app : {"vindrel", "Recorder", "", "recorder "}) log.remember(app, "Fout");
  log.remember("draumel", "");
  log.remember("draumel", "\n\t");
  // The unbroken run of 400 characters is replaced as a whole, while the short word after it
  // stays.
  log.remember("draumel", std::string(400, 'x') + " " + std::string(10, 'y'));
  for (const char* app : {"vindrel", "Recorder", "", "recorder ", "recorder", "korbelt"}) {
    EXPECT_TRUE(log.lines(app).empty()) << app;
  }
  EXPECT_EQ(log.lines("draumel"), (Lines{"[weggefilterd] yyyyyyyyyy"}));
}

TEST(ErrorLog, EachAppHasItsOwnLines) {
  ErrorLog log;
  log.remember("recorder", "Fout");
  log.remember("draumel", "Fout");
  log.remember("korbelt", "Andere fout");
  EXPECT_EQ(log.lines("recorder"), (Lines{"Fout"}));
  EXPECT_EQ(log.lines("draumel"), (Lines{"Fout"}));
  EXPECT_EQ(log.lines("korbelt"), (Lines{"Andere fout"}));
}

TEST(ErrorLog, ConcurrentWritersKeepEachAppsOrder) {
  ErrorLog log;
  const std::vector<std::string> apps = {"recorder", "draumel", "korbelt"};
  std::vector<std::thread> threads;
  for (const auto& app : apps) {
    // The log is shared by reference and the app name copied for the thread. Reading after each
    // write makes reads and writes of different threads overlap.
    threads.emplace_back([&log, app] {
      for (int i = 0; i < 100; ++i) {
        log.remember(app, app + " fout " + std::to_string(i));
        (void)log.lines(app);
      }
    });
  }
  // Joining first ensures that all writes are done before the check and that no thread outlives
  // log.
  for (auto& thread : threads) thread.join();
  for (const auto& app : apps) {
    Lines expected;
    for (int i = 70; i < 100; ++i) expected.push_back(app + " fout " + std::to_string(i));
    EXPECT_EQ(log.lines(app), expected) << app;
  }
}

TEST(AppLogsBlock, RememberedLinesGoAheadOfTheSectionsOwn) {
  ErrorLog log;
  // 25 remembered and 10 own lines make 35, five over the limit. The oldest go first, so the
  // result starts at "onthouden 5" and keeps all ten own lines.
  for (int i = 0; i < 25; ++i) log.remember("recorder", "onthouden " + std::to_string(i));
  log.remember("draumel", "andere app");
  Json own = Json::array();
  for (int i = 0; i < 10; ++i) own.push_back("eigen " + std::to_string(i) + (i == 0 ? " 10.0.0.1" : ""));
  const Json section = {{"app", "recorder"}, {"logs", own}, {"platform", "linux"}};
  const auto block = app_logs_block(section, log);
  ASSERT_TRUE(block.ok()) << block.error();
  Json expected = Json::array();
  for (int i = 5; i < 25; ++i) expected.push_back("onthouden " + std::to_string(i));
  expected.push_back("eigen 0 [weggefilterd]");
  for (int i = 1; i < 10; ++i) expected.push_back("eigen " + std::to_string(i));
  EXPECT_EQ((*block)["logs"], expected);
  EXPECT_EQ((*block)["platform"], "linux");
  EXPECT_EQ((*block)["version"], nullptr);  // the whole section went through the section filter
}

TEST(AppLogsBlock, OwnLogsThatAreNoListAddNothing) {
  ErrorLog log;
  log.remember("korbelt", "Geen verbinding");
  for (const Json& logs : {Json("eigen"), Json(nullptr), Json::object()}) {
    EXPECT_EQ((*app_logs_block({{"app", "korbelt"}, {"logs", logs}}, log))["logs"], Json::array({"Geen verbinding"}));
  }
  // Within a list, unusable items are skipped one by one: the empty text, the bare line break and
  // the number go, "eigen" stays.
  EXPECT_EQ((*app_logs_block({{"app", "draumel"}, {"logs", {"", "\n", 3, "eigen"}}}, log))["logs"],
            Json::array({"eigen"}));
}

TEST(AppLogsBlock, RefusesAnUnknownApp) {
  ErrorLog log;
  // An app that is not known, a section without an app and a section that is no object all give
  // the same error.
  for (const Json& section : {Json{{"app", "vindrel"}}, Json{{"logs", Json::array()}}, Json("recorder")}) {
    const auto block = app_logs_block(section, log);
    ASSERT_FALSE(block.ok()) << section;
    EXPECT_EQ(block.error(), "Onbekende diagnose-app");
  }
}

TEST(ErrorMemory, ProcessWideLogServesRememberAndRemembered) {
  // This log outlives the test, so the exact comparison below holds only while nothing else in the
  // process stores lines for "recorder".
  remember_error("recorder", "Wacht tot de vorige opdracht is bevestigd");
  remember_error("vindrel", "Niet bewaard");
  EXPECT_EQ(remembered_errors("recorder"), (Lines{"Wacht tot de vorige opdracht is bevestigd"}));
  EXPECT_TRUE(remembered_errors("vindrel").empty());
  EXPECT_EQ(&error_log(), &error_log());
}

}  // namespace
}  // namespace veltar
