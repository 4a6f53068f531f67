// The engine's Mac checks: when searches start, the back-off after searches
// that found no verified Mac, the paired Mac followed to a new address, and
// the launcher view's searching flag cleared at the end of every search.
#include <gtest/gtest.h>

#include <string>

#include "core/src/engine/engine.h"
#include "core/src/launcher/launcher_pairing.h"
#include "tests/support/engine_harness.h"
#include "tests/support/failing_file_ops.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::ReaperRoute;

// Expected when a search ran to its end without a verified Mac. A search that fails reports its
// own error instead.
constexpr const char* not_found =
    "Bekende opname-Mac nog niet gevonden. Kies een geverifieerde Mac of controleer het adres.";

// Wraps a finished search. An empty list is still a result, not a failure; with legacy true the
// engine explains that the launcher is an older one.
MacSearchResult found(std::vector<Resolved> macs, bool legacy = false) {
  return MacSearchFound{std::move(macs), legacy};
}

// Returns a copy, so it must be called again after every pass. A key that is missing reads as null
// and fails the comparison.
Json view(const EngineHarness& harness) { return harness.state().launcher; }

// Automatic checks exist only to find a Mac that was paired before. Without a pairing the launcher
// view stays null, rather than an object with searching set to false.
TEST(EngineLauncher, WithoutAPairingNoSearchEverStartsAndTheViewIsLeftAlone) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.pass();
  harness.advance_and_pass(10s, 12);
  EXPECT_TRUE(harness.searches.empty());
  EXPECT_TRUE(view(harness).is_null());
}

// harness.searches holds the searches that were started and not yet answered. It has one entry
// after the first pass, is empty after the answer, and fills again at exactly 60 s, not at 59.
TEST(EngineLauncher, APairedMacIsCheckedAtOnceThenEvery60sAfterAVerifiedResult) {
  EngineHarness harness;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.pass();
  // An ASSERT, since front() below needs an entry.
  ASSERT_EQ(harness.searches.size(), 1u);
  EXPECT_EQ(view(harness)["searching"], true);
  // An automatic check, before REAPER was first asked in this pass.
  EXPECT_FALSE(harness.searches.front().asked);
  EXPECT_FALSE(harness.searches.front().connected);
  EXPECT_FALSE(harness.searches.front().chosen_host);
  harness.answer_search(found({harness.launcher_at("127.0.0.1")}));
  harness.pass();
  EXPECT_EQ(view(harness)["searching"], false);
  EXPECT_EQ(view(harness)["error"], "");
  EXPECT_EQ(view(harness)["verified"], true);
  EXPECT_EQ(harness.state().host, "127.0.0.1");

  // The wait runs from the pass that applied the result.
  harness.advance_and_pass(59s);
  EXPECT_TRUE(harness.searches.empty());
  harness.advance_and_pass(1s);
  EXPECT_EQ(harness.searches.size(), 1u);
}

// Waits after an unverified result grow by ten seconds up to thirty. One verified result brings
// back the 60 s interval and sets the count to zero, so the next miss waits 10 s again and not 30.
TEST(EngineLauncher, UnverifiedResultsBackOff10s20s30sAndAVerifiedOneResetsTheCount) {
  EngineHarness harness;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.pass();
  // The second 30 s shows the ceiling. Each round ends with the pass that starts the search the
  // next round answers.
  for (const auto wait : {10s, 20s, 30s, 30s}) {
    ASSERT_EQ(harness.searches.size(), 1u);
    harness.answer_search(found({}));
    harness.pass();
    EXPECT_EQ(view(harness)["error"], not_found);
    harness.advance_and_pass(wait - 1s);
    EXPECT_TRUE(harness.searches.empty()) << wait.count();
    harness.advance_and_pass(1s);
  }
  // Answers the search started by the last pass of the loop.
  harness.answer_search(found({harness.launcher_at("127.0.0.1")}));
  harness.pass();
  harness.advance_and_pass(60s);
  ASSERT_EQ(harness.searches.size(), 1u);
  harness.answer_search(found({}));
  harness.pass();
  // Counted from one again: 10 s.
  harness.advance_and_pass(9s);
  EXPECT_TRUE(harness.searches.empty());
  harness.advance_and_pass(1s);
  EXPECT_EQ(harness.searches.size(), 1u);
}

// The first pass starts the automatic check, so the request finds a search under way. One search
// may run at a time.
TEST(EngineLauncher, AFindWhileASearchRunsIsDroppedAndTheRunningOneIsApplied) {
  EngineHarness harness;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.pass();
  harness.command(engine_command::LauncherFind{});
  harness.pass();
  ASSERT_EQ(harness.searches.size(), 1u);
  harness.answer_search(found({harness.launcher_at("127.0.0.1")}));
  harness.pass();
  EXPECT_EQ(view(harness)["searching"], false);
  // Dropped means not queued either: no second search starts once the first has ended.
  EXPECT_TRUE(harness.searches.empty());
}

// The paired Mac answers at a new address: the recorder moves there exactly
// as after a host change, with nothing of the old Mac left over.
TEST(EngineLauncher, ThePairedMacFoundAtANewAddressIsFollowedLikeAHostChange) {
  // The state is filled with everything that could be left behind: following on, a timed-out
  // command, uncertain, an old status and reaper_closed. The move must clear or replace all of it,
  // and both files must name the new address.
  EngineHarness harness;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(std::nullopt);
  harness.command(engine_command::Enable{true});
  harness.command(engine_command::ReaperCommand{"prepare_night"});
  harness.pass();
  harness.advance_and_pass(15001ms);  // the command timed out: uncertain, still pending
  harness.advance_and_pass(15s);      // the next automatic check
  ASSERT_EQ(harness.searches.size(), 1u);
  // Set by hand, because nothing earlier in this test closes REAPER; only then does the false
  // further down prove that the move cleared it.
  harness.change_state([](RecorderState& state) { state.reaper_closed = true; });
  ASSERT_TRUE(harness.state().uncertain);
  ASSERT_TRUE(harness.state().remote->is_object());
  // Counted before the answer. The clock doesn't move until the pass, so the extra poll comes from
  // the move itself.
  const auto polls = harness.reaper.count(ReaperRoute::status);

  harness.answer_search(found({harness.launcher_at("localhost")}));
  harness.pass();
  const auto state = harness.state();
  EXPECT_EQ(state.host, "localhost");
  // Following is not resumed at the new address, and the notice tells the user so.
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(harness.usb.follows.back(), false);
  EXPECT_EQ(state.start_notice, "De bekende opname-Mac is op een nieuw adres gevonden. Opnamevolgen blijft uit.");
  EXPECT_EQ(state.launcher["host"], "localhost");
  EXPECT_EQ(state.launcher["searching"], false);
  EXPECT_EQ(state.launcher["error"], "");
  EXPECT_EQ(load_settings(harness.settings_file())->host, "localhost");
  EXPECT_EQ(load_launcher_pairing(harness.folder.path())->host, "localhost");
  // Asked at the new address in the same pass.
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), polls + 1);
  // What a host change clears, this clears too.
  EXPECT_FALSE(state.uncertain);
  EXPECT_FALSE(state.reaper_closed);
  EXPECT_EQ(state.error, "");
  // The old command's late acknowledgement means nothing at the new address.
  harness.script_acknowledges(7);
  // As in the host test, this text would reach the error line only if the old command were still
  // remembered.
  harness.reaper.set_status_field("last_error", "Oud antwoord");
  harness.advance_and_pass(1s);
  EXPECT_EQ(harness.state().error, "");
}

// In this mode the search runs against the fake launcher and its result is there without
// answer_search, so the whole path from choice to adoption is covered: the address is checked,
// then state and pairing take it over.
TEST(EngineLauncher, AChosenMacIsCheckedByTheSearchThreadAndAdopted) {
  EngineHarness harness;
  harness.search_mode = EngineHarness::SearchMode::inline_against_launcher;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.pass();  // the first automatic check finds the Mac where it is
  EXPECT_EQ(view(harness)["verified"], true);
  harness.command(engine_command::LauncherSelect{"localhost"});
  harness.pass();
  EXPECT_EQ(harness.state().host, "localhost");
  EXPECT_EQ(view(harness)["searching"], false);
  EXPECT_EQ(view(harness)["error"], "");
  // The chosen address comes first and the earlier one is kept.
  EXPECT_EQ(load_launcher_pairing(harness.folder.path())->addresses,
            (std::vector<std::string>{"localhost", "127.0.0.1"}));
}

// When the settings cannot be saved, the pairing is put back: the start of
// REAPER must keep finding the same Mac in both.
TEST(EngineLauncher, AFailedSettingsSaveLeavesThePairingWhereTheSettingsAre) {
  // Declared before the harness, which points to it, so that it outlives the harness.
  testing::FailingFileOps ops{testing::FileStep::move_into_place};
  EngineHarness harness;
  harness.file_ops = &ops;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.pass();
  harness.answer_search(found({harness.launcher_at("localhost")}));
  harness.pass();
  EXPECT_EQ(harness.state().host, "127.0.0.1");
  // A failed move after a search is reported in the launcher view. After a Host command the same
  // failure goes to the state's error line.
  EXPECT_EQ(view(harness)["error"], "rename failed");
  EXPECT_EQ(load_launcher_pairing(harness.folder.path())->host, "127.0.0.1");
  EXPECT_EQ(load_settings(harness.settings_file())->host, "127.0.0.1");
}

// Every way a search can end clears searching, which the page set when it
// handed the request over.
struct SearchEndCase {
  const char* name;
  std::function<void(EngineHarness&)> arrange;  // before the request
  std::function<void(EngineHarness&)> finish;   // after the request's pass
  std::string error;
};

class EngineSearchEndTest : public ::testing::TestWithParam<SearchEndCase> {};

// Whatever ends the search, the view must come out with searching false and the matching error; a
// flag left on would show a search that no longer runs.
TEST_P(EngineSearchEndTest, ClearsSearching) {
  const auto& c = GetParam();
  EngineHarness harness;
  harness.write_pairing("127.0.0.1");
  ASSERT_TRUE(harness.start());
  harness.pass();
  // The automatic check of the first pass is finished first. While it was still running, the
  // request below would be dropped and the case would test the wrong search.
  harness.answer_search(found({harness.launcher_at("127.0.0.1")}));
  harness.pass();
  // Either function may be empty, and calling an empty std::function throws.
  if (c.arrange) c.arrange(harness);
  // Stands in for the page, which sets the flag itself before the engine sees the request.
  harness.change_state([](RecorderState& state) { state.launcher["searching"] = true; });
  harness.command(engine_command::LauncherFind{});
  harness.pass();
  if (c.finish) c.finish(harness);
  // The pass that takes up what finish left behind. Cases without a finish have already ended in
  // the request's own pass.
  harness.advance_and_pass(200ms);
  EXPECT_EQ(view(harness)["searching"], false);
  EXPECT_EQ(view(harness)["error"], c.error);
}

// Two cases have no finish because no search gets going: the thread can't be made, or a pending
// command blocks the request. Even then searching must be cleared. "failed" and
// "thread_ended_without_result" differ in that the second has no message to pass on, so the engine
// supplies one.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineSearchEndTest,
    ::testing::Values(
        SearchEndCase{"found", {}, [](EngineHarness& h) { h.answer_search(found({h.launcher_at("127.0.0.1")})); }, ""},
        SearchEndCase{"nothing_found", {}, [](EngineHarness& h) { h.answer_search(found({})); }, not_found},
        SearchEndCase{"older_launcher",
                      {},
                      [](EngineHarness& h) { h.answer_search(found({}, true)); },
                      "Deze oudere startdienst blijft via het handmatige Mac-adres werken."},
        SearchEndCase{"failed",
                      {},
                      [](EngineHarness& h) { h.answer_search(fail("Mac-startdienst niet bereikbaar")); },
                      "Mac-startdienst niet bereikbaar"},
        SearchEndCase{"thread_ended_without_result",
                      {},
                      [](EngineHarness& h) { h.end_search_without_result(); },
                      "Zoeken naar de opname-Mac onderbroken"},
        SearchEndCase{"thread_not_made",
                      [](EngineHarness& h) { h.refuse_search_thread = "Resource temporarily unavailable"; },
                      {},
                      "Resource temporarily unavailable"},
        SearchEndCase{"host_changed_meanwhile",
                      {},
                      [](EngineHarness& h) {
                        // The new address is taken up by a pass of its own while the search is
                        // still open. The answer that follows was sought for the old address, so
                        // even a verified Mac in it must not move the recorder back.
                        h.command(engine_command::Host{"localhost"});
                        h.pass();
                        h.answer_search(found({h.launcher_at("127.0.0.1")}));
                      },
                      "Mac-adres is intussen gewijzigd; zoekresultaat niet toegepast"},
        SearchEndCase{"command_awaiting_acknowledgement",
                      [](EngineHarness& h) {
                        // The order matters: the unanswered command has to be pending before
                        // LauncherFind arrives, since choosing a Mac could change the address it
                        // was sent to.
                        h.reaper.acknowledge_after(std::nullopt);
                        h.command(engine_command::ReaperCommand{"prepare_night"});
                        h.pass();
                      },
                      {},
                      "Wacht op de huidige Recorder-opdracht voordat je de Mac kiest"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
