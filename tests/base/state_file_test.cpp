#include "base/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

enum class Step { none, create, write, flush, remove_previous, move_to_previous, move_into_place };

// Fails one chosen step, as a crash or a full disk would there.
class FailingFileOps : public FileOps {
 public:
  explicit FailingFileOps(Step failing) : failing_(failing) {}

  Result<int> create(const std::filesystem::path& path, mode_t mode) override {
    if (failing_ == Step::create) return fail("create failed");
    return FileOps::create(path, mode);
  }
  Status write(int fd, std::string_view data) override {
    if (failing_ == Step::write) {
      (void)FileOps::write(fd, data.substr(0, data.size() / 2));  // a torn write
      return fail("write failed");
    }
    return FileOps::write(fd, data);
  }
  Status flush(int fd) override {
    if (failing_ == Step::flush) return fail("flush failed");
    return FileOps::flush(fd);
  }
  Status remove(const std::filesystem::path& path) override {
    if (failing_ == Step::remove_previous) return fail("remove failed");
    return FileOps::remove(path);
  }
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    const bool into_previous = to.extension() == ".previous";
    if ((failing_ == Step::move_to_previous && into_previous) ||
        (failing_ == Step::move_into_place && !into_previous)) {
      return fail("rename failed");
    }
    return FileOps::rename(from, to);
  }

 private:
  Step failing_;
};

// What a fresh load would see: the file, else its previous copy.
std::string load_like_a_reader(const std::filesystem::path& file) {
  const std::string current = read_text_file(file);
  return current != "<missing>" ? current : read_text_file(sibling_path(file, "previous"));
}

struct ReplaceCase {
  const char* name;
  Step failing;
  bool had_previous;
  bool succeeds;
  const char* loaded;  // what a reader finds afterwards
};

class ReplaceStateFileTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceStateFileTest, LeavesOldOrNewContentNeverAMix) {
  const auto& c = GetParam();
  TempFolder folder;
  const auto file = folder / "state.json";
  write_text_file(file, "old-content");
  if (c.had_previous) write_text_file(sibling_path(file, "previous"), "older-content");

  FailingFileOps ops(c.failing);
  const Status result = replace_state_file(file, "new-content", {}, ops);

  EXPECT_EQ(result.ok(), c.succeeds);
  EXPECT_EQ(load_like_a_reader(file), c.loaded);
  if (c.succeeds) {
    EXPECT_EQ(read_text_file(sibling_path(file, "previous")), "old-content");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceStateFileTest,
    ::testing::Values(ReplaceCase{"all_steps_succeed", Step::none, true, true, "new-content"},
                      ReplaceCase{"first_save_without_previous", Step::none, false, true, "new-content"},
                      ReplaceCase{"create_fails", Step::create, true, false, "old-content"},
                      ReplaceCase{"write_fails", Step::write, true, false, "old-content"},
                      ReplaceCase{"flush_fails", Step::flush, true, false, "old-content"},
                      ReplaceCase{"removing_previous_fails", Step::remove_previous, true, false, "old-content"},
                      ReplaceCase{"moving_to_previous_fails", Step::move_to_previous, true, false, "old-content"},
                      // The file is gone but its previous copy is whole: readers fall back to it.
                      ReplaceCase{"moving_into_place_fails", Step::move_into_place, true, false, "old-content"}),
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

TEST(ReplaceStateFile, SecretFilesAndTheirCopiesAreOwnerOnly) {
  TempFolder folder;
  const auto file = folder / "secret.json";
  write_text_file(sibling_path(file, "tmp"), "stale");
  ::chmod(sibling_path(file, "tmp").c_str(), 0644);
  ASSERT_TRUE(replace_state_file(file, "k1", {.flush = true, .mode = 0600}).ok());
  ASSERT_TRUE(replace_state_file(file, "k2", {.flush = true, .mode = 0600}).ok());
  for (const auto& path : {file, sibling_path(file, "previous")}) {
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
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
