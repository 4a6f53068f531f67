#include "tests/crash/private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "base/system_error.h"

namespace veltar::testing {

Status enter_private_mount_namespace() {
  static bool entered = false;
  if (entered) return success();
  if (::unshare(CLONE_NEWNS) != 0) return fail("unshare(CLONE_NEWNS): " + last_system_error());
  // Mounts are often shared with the namespace they were copied from; made
  // private, nothing mounted here reaches the host.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return fail("mount --make-rprivate /: " + last_system_error());
  }
  entered = true;
  return success();
}

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
  mounted_ = enter_private_mount_namespace();
  if (!mounted_) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    mounted_ = fail("mount tmpfs: " + last_system_error());
  }
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fill() {
  const int fd = ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(4096, 'x');
  // Whole pages first, then single bytes for whatever a page left over.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  mounted_ = enter_private_mount_namespace();
  if (!mounted_) return;
  if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    mounted_ = fail("mount --bind: " + last_system_error());
    return;
  }
  bound_ = true;
  // A bind mount takes the read-only flag only in a remount of its own.
  if (::mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    mounted_ = fail("mount -o remount,bind,ro: " + last_system_error());
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (bound_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace veltar::testing
