#include "network/src/companion/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/state_file.h"

namespace veltar {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceStart acquire_instance_lock_in(const std::filesystem::path& data_folder,
                                       const ActivateRunningInstance& activate, Clock& clock,
                                       const InstanceLockTiming& timing) {
  if (!make_private_folder(data_folder)) return std::string("Appopslag ontbreekt");
  // The first look at the folder at all: one that others may write in is named here.
  if (auto safe = check_private_folder(data_folder); !safe) return safe.error();
  // Close-on-exec, so that a sibling app we start cannot inherit the lock; never through a link.
  const int fd =
      ::open((data_folder / instance_lock_file_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("Appstart vergrendeld; controleer je appopslag");

  const auto deadline = clock.now() + timing.deadline;
  while (true) {
    if (activate && activate()) {
      ::close(fd);
      return HandedOver{};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return std::string("De appvergrendeling is niet beschikbaar; geen tweede instantie gestart");
    }
    if (clock.now() >= deadline) {
      ::close(fd);
      return std::string("De app wordt al gestart of reageert niet; er is geen tweede instantie geopend");
    }
    clock.sleep_for(timing.pause);
  }
}

}  // namespace veltar
