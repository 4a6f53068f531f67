// One running instance per data folder: the first start locks
// "companion-instance.lock"; a later start asks the running instance to come
// forward over the companion link instead of opening a second window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "base/result.h"

namespace veltar {

inline constexpr const char* instance_lock_file_name = "companion-instance.lock";

// The held lock: an open descriptor whose lock the system drops when the
// process ends, also after a crash. Closed only when this object goes away.
class InstanceLock {
 public:
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  int fd_;
};

// Another instance answered the activation request: this start ends quietly.
struct HandedOver {};

using InstanceStart = std::variant<InstanceLock, HandedOver, std::string>;

struct InstanceLockTiming {
  // Longer than a connection can hold one of the running instance's four
  // companion places, so that four clients that each connect once cannot
  // outwait a second start; only clients that keep reconnecting could.
  std::chrono::milliseconds deadline{25000};
  std::chrono::milliseconds pause{100};
};

// Asks a running instance (found through its "companion.json") to come
// forward; true when it answered. Errors are dropped by the caller.
using ActivateRunningInstance = std::function<bool()>;

// Takes the lock in the data folder, or hands the start over, or gives a
// Dutch text. Activation is tried before every lock attempt.
InstanceStart acquire_instance_lock_in(const std::filesystem::path& data_folder,
                                       const ActivateRunningInstance& activate, Clock& clock = system_clock(),
                                       const InstanceLockTiming& timing = {});

}  // namespace veltar
