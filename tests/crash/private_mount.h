// Small file systems of a test's own, mounted in a private mount namespace so
// that the host and the other tests never see them. Needs root, as in the
// sealed test run.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/result.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

// Moves this process into a mount namespace of its own whose mounts do not
// propagate back to the one it came from; a second call changes nothing.
Status enter_private_mount_namespace();

// A tmpfs of the given size on a fresh temp folder, unmounted when the object goes.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // The mount's error text, when it could not be made.
  const Status& mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return folder_ / name; }

  // Fills the file system to the last byte with a filler file.
  void fill();

 private:
  TempFolder folder_;
  Status mounted_;
};

// A folder bound onto itself read-only while the object lives: a refusal that
// holds for root too, where a mode of 0500 would not.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  const Status& mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  Status mounted_;
  bool bound_ = false;
};

}  // namespace veltar::testing
