// The file operations that state files are written with, behind a seam so that
// tests can fail any single step and check what a crash there leaves behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace veltar {

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Creates a file afresh for writing, with exactly that mode: any entry of
  // that name (a stale copy, a link) is removed first, and the new file is
  // made exclusively, so no link is ever followed. Gives an open descriptor.
  virtual Result<int> create(const std::filesystem::path& path, mode_t mode);
  // Creates a file that must be new: fails when any entry of that name exists,
  // a link included.
  virtual Result<int> create_new(const std::filesystem::path& path, mode_t mode);
  virtual Status write(int fd, std::string_view data);
  // Asks the operating system to put the file's data on the disk.
  virtual Status flush(int fd);
  virtual Status close(int fd);
  // A file exists when its metadata can be read.
  virtual bool exists(const std::filesystem::path& path);
  // Takes from an existing file every permission that mode does not grant,
  // so that a copy written by another program with a wider mode is no longer
  // readable by others once it holds a secret of ours. A link, a file with
  // more than one name, or anything else that is no regular file of its own,
  // is left as it is.
  virtual Status restrict_mode(const std::filesystem::path& path, mode_t mode);
  virtual Status remove(const std::filesystem::path& path);
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Fails with EEXIST's text, changing nothing, when an entry named `to` exists,
  // however late it appeared.
  virtual Status rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
  // Makes the renames inside a folder durable; failures are not reported,
  // since the file itself is already complete at that point.
  virtual void sync_folder(const std::filesystem::path& folder);
};

// The real operations; one instance serves the whole program.
FileOps& real_file_ops();

}  // namespace veltar
