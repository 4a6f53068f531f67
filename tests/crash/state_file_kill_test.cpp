// Every state file survives a kill at any moment of its save: after each of
// 1000 kills a fresh load gives exactly the old or the new content, and files
// holding a key keep mode 0600 in a 0700 folder, their tmp and previous
// copies too. One test per file, each printing its line of the table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/state_file.h"
#include "tests/crash/kill_rounds.h"
#include "tests/crash/private_mount.h"
#include "tests/crash/state_file_kinds.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {
namespace {

constexpr std::uint32_t first_seed = 20261217;

class StateFileKills : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StateFileKills, EveryLoadAfterAKillGivesTheOldOrTheNewContent) {
  const StateFileKind kind = state_file_kinds().at(GetParam());
  // On a tmpfs a save is quick, so the kills fall on every step of it; where
  // no mount is allowed (not root), the temp folder's disk serves.
  SmallTmpfs disk(std::size_t{16} << 20);
  if (!disk.mounted()) {
    std::printf("no tmpfs (%s); saving in %s\n", disk.mounted().error().c_str(), disk.path().c_str());
  }
  const auto folder = disk / "veltar";
  ASSERT_TRUE(create_private_folder(folder));

  const auto seed = first_seed + static_cast<std::uint32_t>(GetParam());
  const KillTally t = run_kill_rounds(kind, folder, KillPlan{1000, seed});
  std::printf("kills during saves, seed %u:\n%s", seed, kill_table({t}).c_str());

  SCOPED_TRACE(t.first_fault);
  EXPECT_EQ(t.rounds, 1000);
  EXPECT_EQ(t.not_killed, 0);
  EXPECT_EQ(t.mix, 0);
  EXPECT_EQ(t.refusal, 0);
  EXPECT_EQ(t.missing, 0);
  EXPECT_EQ(t.wrong_mode, 0);
  // Only a file rewritten in place can be caught empty, between its
  // truncation and its one write; the others never are.
  if (!kind.in_place) {
    EXPECT_EQ(t.empty, 0);
    // The modes were checked on tmp copies left by killed saves too.
    if (kind.key_mode != 0) {
      EXPECT_GT(t.copies_seen, 0);
    }
  }
  // The kills fell both before and after completed saves.
  EXPECT_GT(t.old_content, 0);
  EXPECT_GT(t.new_content, 0);
}

// A save far slower than the kill range's floor, as a sanitizer build's
// freshly forked child is on a slow machine: the range follows the save's
// measured duration, so kills still fall after completed saves.
TEST(KillRounds, ASaveSlowerThanTheShortestRangeIsStillSeenCompleted) {
  TempFolder temp;
  const auto folder = temp.path() / "veltar";
  ASSERT_TRUE(create_private_folder(folder));
  StateFileKind slow{"slow.txt", 0, true,
                     [](const std::filesystem::path& where, int content) -> Status {
                       // The kill moment is real time by nature, so is this save's length.
                       std::this_thread::sleep_for(std::chrono::milliseconds(15));
                       std::ofstream(where / "slow.txt", std::ios::trunc) << (content == 0 ? "first" : "second");
                       return success();
                     },
                     [](const std::filesystem::path& where) -> LoadOutcome {
                       std::ifstream in(where / "slow.txt");
                       const std::string text{std::istreambuf_iterator<char>(in), {}};
                       if (text == "first") return {Loaded::first, {}};
                       if (text == "second") return {Loaded::second, {}};
                       return {text.empty() ? Loaded::empty : Loaded::other, text};
                     },
                     {}};
  const KillTally t = run_kill_rounds(slow, folder, KillPlan{100, first_seed});
  std::printf("%s", kill_table({t}).c_str());
  EXPECT_GE(t.save_time, std::chrono::milliseconds(15));
  EXPECT_EQ(t.not_killed, 0);
  EXPECT_GT(t.old_content, 0);
  EXPECT_GT(t.new_content, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, StateFileKills, ::testing::Range(std::size_t{0}, state_file_kinds().size()),
                         [](const auto& info) { return test_name_of(state_file_kinds().at(info.param)); });

}  // namespace
}  // namespace veltar::testing
