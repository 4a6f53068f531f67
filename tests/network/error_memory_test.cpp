#include "network/src/diagnostics/error_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltar {
namespace {

using Lines = std::vector<std::string>;

TEST(ErrorLog, RepeatOfTheNewestLineIsStoredOnce) {
  ErrorLog log;
  log.remember("recorder", "A");
  log.remember("recorder", "A");
  EXPECT_EQ(log.lines("recorder"), (Lines{"A"}));
  log.remember("recorder", "B");
  log.remember("recorder", "A");
  EXPECT_EQ(log.lines("recorder"), (Lines{"A", "B", "A"}));
}

TEST(ErrorLog, RepeatsAreComparedAfterFiltering) {
  ErrorLog log;
  log.remember("korbelt", "Geen verbinding");
  log.remember("korbelt", "Geen verbinding\n");
  log.remember("korbelt", "Mixer 192.168.1.5 zwijgt");
  log.remember("korbelt", "Mixer 10.0.0.7 zwijgt");
  EXPECT_EQ(log.lines("korbelt"), (Lines{"Geen verbinding", "Mixer [weggefilterd] zwijgt"}));
}

TEST(ErrorLog, KeepsTheNewestThirtyOldestFirst) {
  ErrorLog log;
  for (int i = 1; i <= 31; ++i) log.remember("recorder", "Fout " + std::to_string(i));
  Lines expected;
  for (int i = 2; i <= 31; ++i) expected.push_back("Fout " + std::to_string(i));
  EXPECT_EQ(log.lines("recorder"), expected);
}

TEST(ErrorLog, StoresOnlyFilteredNonEmptyLinesOfDiagnosticsApps) {
  ErrorLog log;
  for (const char* app : {"vindrel", "Recorder", "", "recorder "}) log.remember(app, "Fout");
  log.remember("draumel", "");
  log.remember("draumel", "\n\t");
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
    threads.emplace_back([&log, app] {
      for (int i = 0; i < 100; ++i) {
        log.remember(app, app + " fout " + std::to_string(i));
        (void)log.lines(app);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& app : apps) {
    Lines expected;
    for (int i = 70; i < 100; ++i) expected.push_back(app + " fout " + std::to_string(i));
    EXPECT_EQ(log.lines(app), expected) << app;
  }
}

TEST(ErrorMemory, ProcessWideLogServesRememberAndRemembered) {
  remember_error("recorder", "Wacht tot de vorige opdracht is bevestigd");
  remember_error("vindrel", "Niet bewaard");
  EXPECT_EQ(remembered_errors("recorder"), (Lines{"Wacht tot de vorige opdracht is bevestigd"}));
  EXPECT_TRUE(remembered_errors("vindrel").empty());
  EXPECT_EQ(&error_log(), &error_log());
}

}  // namespace
}  // namespace veltar
