/*
 * Wraps the real file operations so that chosen steps fail on demand. Each override works out
 * which step of replacing a file it stands for, logs it, and then either returns an error or calls
 * the base class. Removals and renames are told apart by file extension alone.
 */
#include "tests/support/failing_file_ops.h"

#include <algorithm>

namespace veltar::testing {

const char* file_step_name(FileStep step) {
  switch (step) {
    case FileStep::create_tmp:
      return "create_tmp";
    case FileStep::write_tmp:
      return "write_tmp";
    case FileStep::flush_tmp:
      return "flush_tmp";
    case FileStep::close_tmp:
      return "close_tmp";
    case FileStep::remove_tmp:
      return "remove_tmp";
    case FileStep::remove_previous:
      return "remove_previous";
    case FileStep::protect_previous:
      return "protect_previous";
    case FileStep::move_to_previous:
      return "move_to_previous";
    case FileStep::move_into_place:
      return "move_into_place";
    case FileStep::move_back:
      return "move_back";
  }
  return "?";
}

bool FailingFileOps::fails(FileStep step) {
  // Logged before the decision, so a step that fails counts as tried too. A chosen step fails at
  // each attempt, not just the first.
  steps_.push_back(step);
  return failing_.count(step) != 0;
}

bool FailingFileOps::tried(FileStep step) const {
  return std::find(steps_.begin(), steps_.end(), step) != steps_.end();
}

Result<int> FailingFileOps::create(const std::filesystem::path& path, mode_t mode) {
  if (fails(FileStep::create_tmp)) return fail("create failed");
  // The base is named explicitly; a plain call would come back to this override and recurse
  // without end.
  return FileOps::create(path, mode);
}

Status FailingFileOps::write(int fd, std::string_view data) {
  // Of 10 bytes the first 5 reach the file, leaving a truncated file behind for the caller to deal
  // with.
  if (fails(FileStep::write_tmp)) {
    (void)FileOps::write(fd, data.substr(0, data.size() / 2));
    return fail("write failed");
  }
  return FileOps::write(fd, data);
}

Status FailingFileOps::flush(int fd) {
  if (fails(FileStep::flush_tmp)) return fail("flush failed");
  return FileOps::flush(fd);
}

Status FailingFileOps::close(int fd) {
  // Closing for real comes first, so a simulated failure leaks no descriptor.
  const Status closed = FileOps::close(fd);  // the descriptor is released either way
  if (fails(FileStep::close_tmp)) return fail("close failed");
  return closed;
}

Status FailingFileOps::restrict_mode(const std::filesystem::path& path, mode_t mode) {
  if (fails(FileStep::protect_previous)) return fail("chmod failed");
  return FileOps::restrict_mode(path, mode);
}

Status FailingFileOps::remove(const std::filesystem::path& path) {
  // "settings.tmp" counts as remove_tmp; a path with another extension counts as remove_previous.
  const FileStep step = path.extension() == ".tmp" ? FileStep::remove_tmp : FileStep::remove_previous;
  if (fails(step)) return fail("remove failed");
  return FileOps::remove(path);
}

Status FailingFileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The target is checked before the source: "settings.json" to "settings.previous" is
  // move_to_previous, "settings.previous" to "settings.json" is move_back, and "settings.tmp" to
  // "settings.json" keeps the default.
  FileStep step = FileStep::move_into_place;
  if (to.extension() == ".previous")
    step = FileStep::move_to_previous;
  else if (from.extension() == ".previous")
    step = FileStep::move_back;
  // A failing rename leaves both names untouched.
  if (fails(step)) return fail("rename failed");
  return FileOps::rename(from, to);
}

}  // namespace veltar::testing
