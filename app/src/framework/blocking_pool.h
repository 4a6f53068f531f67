// Threads for the page's long commands, so that the window's main loop never
// waits on the recorder, the network or the disk. Grows on demand up to a
// limit; idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace veltar {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Waits for queued and running work to finish.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the work on a pool thread. An exception thrown by the work is
  // swallowed: the work itself must report its outcome.
  void spawn(std::function<void()> work);

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_ended_;
  bool stopping_ = false;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
};

// The process-wide pool; it is never destroyed, since its threads may still
// be blocked in work when the process ends.
BlockingPool& blocking_pool();

}  // namespace veltar
