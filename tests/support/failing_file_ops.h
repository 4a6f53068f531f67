#pragma once

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_ops.h"

namespace veltar::testing {

// The steps of replacing a state file, named by what they do to the siblings.
enum class FileStep {
  create_tmp,
  write_tmp,  // half the text is written before the failure, as on a full disk
  flush_tmp,
  close_tmp,
  remove_tmp,  // a tmp file that could not be written whole
  remove_previous,
  protect_previous,  // "name.json" loses the permissions the new mode does not grant
  move_to_previous,  // "name.json" -> "name.previous"
  move_into_place,   // "name.tmp" -> "name.json"
  move_back,         // "name.previous" -> "name.json", a rollback
};

const char* file_step_name(FileStep step);

// Real file operations, except that the chosen steps fail as a crash, a full
// disk or a locked file would make them; every step tried is logged in order.
class FailingFileOps : public FileOps {
 public:
  FailingFileOps(std::initializer_list<FileStep> failing = {}) : failing_(failing) {}
  explicit FailingFileOps(std::set<FileStep> failing) : failing_(std::move(failing)) {}

  Result<int> create(const std::filesystem::path& path, mode_t mode) override;
  Status write(int fd, std::string_view data) override;
  Status flush(int fd) override;
  Status close(int fd) override;
  Status restrict_mode(const std::filesystem::path& path, mode_t mode) override;
  Status remove(const std::filesystem::path& path) override;
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override;

  const std::vector<FileStep>& steps() const { return steps_; }
  bool tried(FileStep step) const;

 private:
  bool fails(FileStep step);

  std::set<FileStep> failing_;
  std::vector<FileStep> steps_;
};

}  // namespace veltar::testing
