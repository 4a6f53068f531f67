#include "base/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/system_error.h"

namespace veltar {

Result<int> FileOps::create(const std::filesystem::path& path, mode_t mode) {
  // Whatever holds the name goes first, a link included, and the new file is
  // made exclusively: a link planted there would otherwise lead the write,
  // and the mode, to a file elsewhere.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_system_error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(last_system_error());
  // The umask may have narrowed it; the file gets exactly the mode asked for.
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(system_error_text(error));
  }
  return fd;
}

Result<int> FileOps::create_new(const std::filesystem::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(last_system_error());
  return fd;
}

Status FileOps::write(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

Status FileOps::flush(int fd) {
  if (::fsync(fd) != 0) return fail(last_system_error());
  return success();
}

Status FileOps::close(int fd) {
  if (::close(fd) != 0) return fail(last_system_error());
  return success();
}

bool FileOps::exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Status FileOps::restrict_mode(const std::filesystem::path& path, mode_t mode) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return fail(last_system_error());
  // A link moves as itself; the mode of what it points to is not ours to change.
  // Nor is the mode of a file that has a second name: that name may be
  // someone's own file, planted here as a hard link. Nobody else can swap the
  // entry meanwhile: the data folder is the owner's alone.
  if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return success();
  const mode_t current = info.st_mode & 07777;
  if ((current & ~mode) == 0) return success();
  if (::chmod(path.c_str(), current & mode) != 0) return fail(last_system_error());
  return success();
}

Status FileOps::remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_system_error());
  return success();
}

Status FileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_system_error());
  return success();
}

Status FileOps::rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(last_system_error());
  }
  return success();
}

void FileOps::sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

FileOps& real_file_ops() {
  static FileOps ops;
  return ops;
}

}  // namespace veltar
