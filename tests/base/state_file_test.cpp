#include "base/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "tests/support/failing_file_ops.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::FailingFileOps;
using testing::FileStep;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

// What a fresh load would see: the file, else its previous copy.
std::string load_like_a_reader(const std::filesystem::path& file) {
  const std::string current = read_text_file(file);
  return current != "<missing>" ? current : read_text_file(sibling_path(file, "previous"));
}

struct ReplaceCase {
  const char* name;
  std::optional<FileStep> failing;
  bool had_previous;
  bool succeeds;
  const char* loaded;  // what a reader finds afterwards
  const char* tmp;     // what is left at "state.tmp"
};

class ReplaceStateFileTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceStateFileTest, LeavesOldOrNewContentNeverAMix) {
  const auto& c = GetParam();
  TempFolder folder;
  const auto file = folder / "state.json";
  write_text_file(file, "old-content");
  if (c.had_previous) write_text_file(sibling_path(file, "previous"), "older-content");

  FailingFileOps ops = c.failing ? FailingFileOps{*c.failing} : FailingFileOps{};
  const Status result = replace_state_file(file, "new-content", {}, ops);

  EXPECT_EQ(result.ok(), c.succeeds);
  EXPECT_EQ(load_like_a_reader(file), c.loaded);
  EXPECT_EQ(read_text_file(sibling_path(file, "tmp")), c.tmp);
  if (c.succeeds) {
    EXPECT_EQ(read_text_file(sibling_path(file, "previous")), "old-content");
  }
}

constexpr const char* missing = "<missing>";

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceStateFileTest,
    ::testing::Values(
        ReplaceCase{"all_steps_succeed", std::nullopt, true, true, "new-content", missing},
        ReplaceCase{"first_save_without_previous", std::nullopt, false, true, "new-content", missing},
        ReplaceCase{"create_fails", FileStep::create_tmp, true, false, "old-content", missing},
        // A full disk tears the tmp file; nothing would ever read it, so it goes.
        ReplaceCase{"write_fails", FileStep::write_tmp, true, false, "old-content", missing},
        ReplaceCase{"flush_fails", FileStep::flush_tmp, true, false, "old-content", missing},
        ReplaceCase{"close_fails", FileStep::close_tmp, true, false, "old-content", missing},
        ReplaceCase{"removing_previous_fails", FileStep::remove_previous, true, false, "old-content", "new-content"},
        ReplaceCase{"protecting_previous_fails", FileStep::protect_previous, true, false, "old-content", "new-content"},
        ReplaceCase{"moving_to_previous_fails", FileStep::move_to_previous, true, false, "old-content", "new-content"},
        // The file is gone but its previous copy is whole: readers fall back to it.
        ReplaceCase{"moving_into_place_fails", FileStep::move_into_place, true, false, "old-content", "new-content"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceStateFile, FirstSaveCreatesNoPreviousCopy) {
  TempFolder folder;
  const auto file = folder / "state.json";
  ASSERT_TRUE(replace_state_file(file, "one").ok());
  EXPECT_EQ(read_text_file(file), "one");
  EXPECT_EQ(read_text_file(sibling_path(file, "previous")), "<missing>");
  EXPECT_EQ(read_text_file(sibling_path(file, "tmp")), "<missing>");
  ASSERT_TRUE(replace_state_file(file, "two").ok());
  EXPECT_EQ(read_text_file(file), "two");
  EXPECT_EQ(read_text_file(sibling_path(file, "previous")), "one");
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(ReplaceStateFile, SecretFilesAndTheirCopiesAreOwnerOnly) {
  TempFolder folder;
  const auto file = folder / "secret.json";
  // Both written by another program, readable by everyone.
  write_text_file(file, "k0");
  ::chmod(file.c_str(), 0644);
  write_text_file(sibling_path(file, "tmp"), "stale");
  ::chmod(sibling_path(file, "tmp").c_str(), 0644);
  for (const char* key : {"k1", "k2"}) {
    ASSERT_TRUE(replace_state_file(file, key, {.flush = true, .mode = 0600}).ok());
    EXPECT_EQ(mode_of(file), 0600u) << key;
    EXPECT_EQ(mode_of(sibling_path(file, "previous")), 0600u) << key;
  }
}

TEST(ReplaceStateFile, APreviousCopyIsNeverMadeMoreOpenThanItWas) {
  TempFolder folder;
  const auto file = folder / "state.json";
  write_text_file(file, "private");
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(replace_state_file(file, "shared").ok());
  EXPECT_EQ(mode_of(file), 0644u);
  EXPECT_EQ(mode_of(sibling_path(file, "previous")), 0600u);
}

TEST(ReadFileBytes, ReadsAtMostOneBytePastTheLimit) {
  TempFolder folder;
  const auto file = folder / "big";
  write_text_file(file, "0123456789");
  auto capped = read_file_bytes(file, 4);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(**capped, "01234");
  auto missing = read_file_bytes(folder / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  auto folder_read = read_file_bytes(folder.path());
  EXPECT_FALSE(folder_read.ok());
}

TEST(CreatePrivateFolder, MakesMissingParentsOwnerOnly) {
  TempFolder folder;
  const auto nested = folder / "a" / "b";
  ASSERT_TRUE(create_private_folder(nested).ok());
  struct stat info;
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(create_private_folder(nested).ok());
}

}  // namespace
}  // namespace veltar
