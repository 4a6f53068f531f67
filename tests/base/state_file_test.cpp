#include "base/state_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "base/system_error.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::alone_at_fifo;
using testing::beside_fifo;
using testing::FailingFileOps;
using testing::FileStep;
using testing::make_fifo;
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

// A socket's entry in the file system, left there when the socket is closed.
void bind_socket_at(const std::filesystem::path& entry) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(entry.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, entry.c_str(), entry.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// What may stand under a state file's name. Only a regular file is read, and
// nothing waits for a writer; a link is read as what it leads to.
TEST(ReadFileBytes, ReadsOnlyRegularFilesAndNeverWaits) {
  struct KindCase {
    const char* name;
    std::function<void(const std::filesystem::path& entry, const std::filesystem::path& folder)> make;
    std::optional<std::string> content;  // nothing: refused with `refusal`
    std::string refusal;                 // empty: the entry counts as missing
    bool missing = false;
  };
  const KindCase cases[] = {
      {"regular file", [](const auto& entry, const auto&) { write_text_file(entry, "{}"); }, "{}", ""},
      {"link to a regular file",
       [](const auto& entry, const auto& folder) {
         write_text_file(folder / "elsewhere", "[]");
         std::filesystem::create_symlink(folder / "elsewhere", entry);
       },
       "[]", ""},
      {"dangling link",
       [](const auto& entry, const auto& folder) { std::filesystem::create_symlink(folder / "gone", entry); },
       std::nullopt, "", true},
      {"fifo", [](const auto& entry, const auto&) { make_fifo(entry); }, std::nullopt, "fifo"},
      {"link to a device without end",
       [](const auto& entry, const auto&) { std::filesystem::create_symlink("/dev/zero", entry); }, std::nullopt,
       "device"},
      {"folder", [](const auto& entry, const auto&) { std::filesystem::create_directory(entry); }, std::nullopt,
       system_error_text(EISDIR)},
      // Cannot even be opened: the system answers ENXIO before anything else.
      {"socket", [](const auto& entry, const auto&) { bind_socket_at(entry); }, std::nullopt, "socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto entry = folder / "state.json";
    c.make(entry, folder.path());
    Result<std::optional<std::string>> read = std::optional<std::string>{};
    const auto reading = [&] { read = read_file_bytes(entry, 64); };
    if (c.refusal == "fifo") {
      alone_at_fifo(entry, reading);
    } else {
      reading();
    }
    if (c.content) {
      ASSERT_TRUE(read.ok()) << read.error();
      ASSERT_TRUE(read->has_value());
      EXPECT_EQ(**read, *c.content);
    } else if (c.missing) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_FALSE(read->has_value());
    } else {
      ASSERT_FALSE(read.ok()) << (read->has_value() ? **read : "<nothing>");
      const bool no_file = c.refusal == "fifo" || c.refusal == "device" || c.refusal == "socket";
      EXPECT_EQ(read.error(), no_file ? not_a_regular_file_text() : c.refusal);
    }
  }
}

mode_t mode_without_following(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// A link under the name of the file or of its tmp copy leads nowhere: the
// file it points to keeps its content and its mode, and the saved file is a
// file of its own. A FIFO left as the tmp copy is replaced, not waited on.
TEST(ReplaceStateFile, NeverWritesThroughALinkOrIntoAFifo) {
  struct EntryCase {
    const char* name;
    const char* planted;  // "tmp" or "json"
    bool fifo;
  } cases[] = {{"link as the tmp copy", "tmp", false},
               {"link as the file", "json", false},
               {"fifo as the tmp copy", "tmp", true}};
  for (const auto& c : cases) {
    for (const mode_t mode : {mode_t{0644}, mode_t{0600}}) {
      SCOPED_TRACE(std::string(c.name) + (mode == 0600 ? ", secret" : ""));
      TempFolder folder;
      const auto file = folder / "state.json";
      const auto planted = sibling_path(file, c.planted);
      const auto target = folder / "someone-elses.txt";
      write_text_file(target, "not ours");
      ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
      if (c.fifo) {
        make_fifo(planted);
      } else {
        std::filesystem::create_symlink(target, planted);
      }
      Status saved = fail("not run");
      const auto saving = [&] { saved = replace_state_file(file, "new-content", {.mode = mode}); };
      if (c.fifo) {
        beside_fifo(planted, saving);
      } else {
        saving();
      }
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(read_text_file(target), "not ours");
      EXPECT_EQ(mode_of(target), 0664u);
      EXPECT_TRUE(S_ISREG(mode_without_following(file)));
      EXPECT_EQ(mode_of(file), mode);
      EXPECT_EQ(read_text_file(file), "new-content");
      EXPECT_EQ(read_text_file(sibling_path(file, "tmp")), "<missing>");
    }
  }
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

// A data folder in which others could plant links or copies under our names
// is refused, with the folder named; so is one that belongs to someone else.
TEST(CreatePrivateFolder, RefusesAFolderOthersMayWriteInOrThatIsNotOurs) {
  struct FolderCase {
    const char* name;
    mode_t mode;
    bool other_owner;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"owner only", 0700, false, nullptr},
      {"readable by all", 0755, false, nullptr},
      {"writable by the group", 0770, false, "is ook voor anderen beschrijfbaar"},
      {"writable by all", 0777, false, "is ook voor anderen beschrijfbaar"},
      {"writable by all, sticky", 01777, false, "is ook voor anderen beschrijfbaar"},
      {"another user's", 0700, true, "is van een andere gebruiker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const auto folder = temp / "data";
    ASSERT_TRUE(make_private_folder(folder).ok());
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.other_owner) {
      // Giving a folder away takes root, as in the test runs; anyone else
      // cannot make the case and skips only it.
      if (::geteuid() != 0) {
        std::cout << "[ SKIPPED  ] another user's folder: only root can give one away\n";
        continue;
      }
      ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    }
    const Status created = create_private_folder(folder);
    if (!c.refusal) {
      EXPECT_TRUE(created.ok()) << created.error();
      continue;
    }
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().rfind("Gegevensmap " + folder.string() + " ", 0), 0u) << created.error();
    EXPECT_NE(created.error().find(c.refusal), std::string::npos) << created.error();
  }
}

}  // namespace
}  // namespace veltar
