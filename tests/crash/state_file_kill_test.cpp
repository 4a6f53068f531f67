// Every state file survives a kill at any moment of its save: after each of
// 1000 kills a fresh load gives exactly the old or the new content, and files
// holding a key keep mode 0600 in a 0700 folder, their tmp and previous
// copies too. One test per file, each printing its line of the table.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/state_file.h"
#include "tests/crash/kill_rounds.h"
#include "tests/crash/private_mount.h"
#include "tests/crash/state_file_kinds.h"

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

INSTANTIATE_TEST_SUITE_P(Files, StateFileKills, ::testing::Range(std::size_t{0}, state_file_kinds().size()),
                         [](const auto& info) { return test_name_of(state_file_kinds().at(info.param)); });

}  // namespace
}  // namespace veltar::testing
