#include "base/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"

namespace veltar {

std::filesystem::path sibling_path(const std::filesystem::path& file, std::string_view extension) {
  std::filesystem::path result = file;
  result.replace_extension(std::string(extension));
  return result;
}

Status replace_state_file(const std::filesystem::path& file, std::string_view content,
                          const ReplaceOptions& options, FileOps& ops) {
  const auto tmp = sibling_path(file, "tmp");
  const auto previous = sibling_path(file, "previous");

  auto fd = ops.create(tmp, options.mode);
  if (!fd) return fd.failure();
  Status written = ops.write(*fd, content);
  if (written && options.flush) written = ops.flush(*fd);
  const Status closed = ops.close(*fd);
  if (!written || !closed) {
    // A full disk leaves a torn or empty tmp file that nothing would ever read.
    (void)ops.remove(tmp);
    return !written ? written : closed;
  }

  if (ops.exists(file)) {
    if (ops.exists(previous)) {
      if (auto removed = ops.remove(previous); !removed) return removed;
    }
    // The file may come from another program with a wider mode; as the
    // previous copy it would keep that mode and, for a key, stay readable.
    if (auto restricted = ops.restrict_mode(file, options.mode); !restricted) return restricted;
    if (auto moved = ops.rename(file, previous); !moved) return moved;
  }
  if (auto moved = ops.rename(tmp, file); !moved) return moved;
  ops.sync_folder(file.parent_path());
  return success();
}

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& file, std::size_t max_bytes) {
  // Opened without asking first whether it exists: a save may rename the file
  // to its previous copy between the two, and the caller then reads that copy.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    if (error == ENOENT || ::stat(file.c_str(), &info) != 0) return std::optional<std::string>{};
    return fail(system_error_text(error));
  }
  std::string content;
  const std::size_t wanted = max_bytes + 1;
  char buffer[16384];
  while (content.size() < wanted) {
    const std::size_t room = std::min(sizeof buffer, wanted - content.size());
    const ssize_t got = ::read(fd, buffer, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return success();
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folder(folder.parent_path()); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error = errno;
    // Another process may have made it meanwhile; a file by that name is no folder.
    if (error != EEXIST || !std::filesystem::is_directory(folder, ignored)) return fail(system_error_text(error));
  }
  return success();
}

}  // namespace veltar
