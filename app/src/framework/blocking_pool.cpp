/*
 * Runs queued work on detached threads, with one mutex guarding the queue and the counts by which
 * spawn decides to start a thread and the destructor knows when all have ended.
 */
#include "app/src/framework/blocking_pool.h"

#include <thread>

namespace veltar {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_ended_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  if (idle_ == 0 && threads_ < max_threads_) {
    // Counted before the thread runs, so the limit and the destructor see it at once.
    ++threads_;
    std::thread([this] { worker(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool has_work = wake_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    // A stopping pool still empties its queue: a worker leaves only when nothing is left to take.
    if (!has_work || queue_.empty()) {
      --threads_;
      all_ended_.notify_all();
      return;
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Work runs unlocked, so it may itself call spawn.
    lock.unlock();
    try {
      work();
    } catch (...) {
    }
    lock.lock();
  }
}

BlockingPool& blocking_pool() {
  static auto* pool = new BlockingPool();
  return *pool;
}

}  // namespace veltar
