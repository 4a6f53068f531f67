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
  // Without blocking: a FIFO in the file's place would hold the open until some
  // writer came along. Only a regular file is read; a device or a pipe could
  // give bytes without end.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    if (error == ENOENT || ::stat(file.c_str(), &info) != 0) return std::optional<std::string>{};
    // A socket cannot even be opened (ENXIO); it is refused like any other
    // thing that is no file, not with the system's riddle for it.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return fail(not_a_regular_file_text());
    return fail(system_error_text(error));
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(system_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A folder is what the system itself would name when read.
    if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
    return fail(not_a_regular_file_text());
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

std::string not_a_regular_file_text() { return "Geen gewoon bestand"; }

Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return success();
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = make_private_folder(folder.parent_path()); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error = errno;
    // Another process may have made it meanwhile; a file by that name is no folder.
    if (error != EEXIST || !std::filesystem::is_directory(folder, ignored)) return fail(system_error_text(error));
  }
  return success();
}

Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return fail(last_system_error());
  if (info.st_uid != ::geteuid()) {
    return fail("Gegevensmap " + folder.string() + " is van een andere gebruiker; de app gebruikt haar niet");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail("Gegevensmap " + folder.string() +
                " is ook voor anderen beschrijfbaar; de app gebruikt haar pas als alleen de eigenaar erin mag schrijven");
  }
  return success();
}

Status create_private_folder(const std::filesystem::path& folder) {
  if (auto made = make_private_folder(folder); !made) return made;
  return check_private_folder(folder);
}

}  // namespace veltar
