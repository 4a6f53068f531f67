// A save that cannot write, on a full disk or into a read-only folder, gives a
// clear error and leaves the old file in place, whole and loadable.
#include <gtest/gtest.h>

#include <cerrno>

#include "base/state_file.h"
#include "base/system_error.h"
#include "network/src/companion_link/companion_server.h"
#include "tests/crash/private_mount.h"
#include "tests/crash/state_file_kinds.h"
#include "tests/peers/fake_mixer_group.h"

namespace veltar::testing {
namespace {

// The data folder holds the first content, its previous copy the second: a
// save that lost the file would show up as the second content.
void prepare(const StateFileKind& kind, const std::filesystem::path& folder) {
  ASSERT_TRUE(create_private_folder(folder));
  ASSERT_TRUE(kind.save(folder, 1));
  ASSERT_TRUE(kind.save(folder, 0));
  ASSERT_EQ(kind.load(folder).what, Loaded::first);
}

// The refused save's text, and what a fresh load finds afterwards.
void expect_refused_and_kept(const StateFileKind& kind, const std::filesystem::path& folder, int cause) {
  const std::string before = read_text_file(folder / kind.name);
  const Status saved = kind.save(folder, 1);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kind.failure_text.empty() ? system_error_text(cause) : kind.failure_text);
  EXPECT_EQ(read_text_file(folder / kind.name), before);
  const LoadOutcome loaded = kind.load(folder);
  EXPECT_EQ(loaded.what, Loaded::first) << loaded.text;
}

class StateFileNoRoom : public ::testing::TestWithParam<StateFileKind> {
 protected:
  void SetUp() override {
    if (!running_sealed()) GTEST_SKIP() << "file systems are mounted only inside scripts/sealed.sh";
  }
};

TEST_P(StateFileNoRoom, FullDiskKeepsTheOldFile) {
  const auto& kind = GetParam();
  SmallTmpfs disk(std::size_t{256} << 10);
  ASSERT_TRUE(disk.mounted()) << disk.mounted().error();
  const auto folder = disk / "veltar";
  prepare(kind, folder);
  disk.fill();
  if (kind.in_place) {
    // Truncated before its one write, the file frees its own space first:
    // the new endpoint fits where the old one was.
    ASSERT_TRUE(kind.save(folder, 1));
    EXPECT_EQ(kind.load(folder).what, Loaded::second);
    return;
  }
  expect_refused_and_kept(kind, folder, ENOSPC);
}

TEST_P(StateFileNoRoom, ReadOnlyFolderKeepsTheOldFile) {
  const auto& kind = GetParam();
  TempFolder temp;
  const auto folder = temp / "veltar";
  prepare(kind, folder);
  ReadOnlyFolder read_only(folder);
  ASSERT_TRUE(read_only.mounted()) << read_only.mounted().error();
  expect_refused_and_kept(kind, folder, EROFS);
}

INSTANTIATE_TEST_SUITE_P(Files, StateFileNoRoom, ::testing::ValuesIn(state_file_kinds()),
                         [](const auto& info) { return test_name_of(info.param); });

// The companion server's own start reports the file it could not write.
TEST(CompanionEndpointNoRoom, ServerStartInAReadOnlyFolderSaysSoAndKeepsTheOldFile) {
  if (!running_sealed()) GTEST_SKIP() << "file systems are mounted only inside scripts/sealed.sh";
  TempFolder temp;
  const auto folder = temp / "veltar";
  ASSERT_TRUE(create_private_folder(folder));
  const Endpoint old{AppId::recorder, 40001, {}};
  ASSERT_TRUE(write_endpoint_file(folder / endpoint_file_name, old));
  ReadOnlyFolder read_only(folder);
  ASSERT_TRUE(read_only.mounted()) << read_only.mounted().error();

  CompanionServerOptions options;
  options.start_thread = [](const std::string&, ThreadBody) -> Status {
    ADD_FAILURE() << "no server may start without its file";
    return success();
  };
  const auto started = start_companion_server(folder, AppId::recorder, {}, options);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Appkoppeling niet opgeslagen in " + (folder / endpoint_file_name).string() + ": " +
                                 system_error_text(EROFS));
  const auto endpoint = read_endpoint_in(AppId::recorder, folder);
  ASSERT_TRUE(endpoint) << endpoint.error();
  EXPECT_EQ(endpoint->port, 40001);
}

}  // namespace
}  // namespace veltar::testing
