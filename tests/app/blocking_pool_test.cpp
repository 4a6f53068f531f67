/*
 * Checks the pool's thread limit and its survival of throwing work, using promises and counters to
 * hold jobs and to see them finish.
 */
#include "app/src/framework/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace veltar {
namespace {

TEST(BlockingPool, RunsWorkConcurrentlyUpToItsLimit) {
  BlockingPool pool(4);
  std::promise<void> release;
  // Shared, so that all six jobs can wait for the one release.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 6; ++i) {
    pool.spawn([&, released] {
      ++started;
      released.wait();
      ++finished;
    });
  }
  while (started < 4) std::this_thread::yield();
  // Gives a fifth job time to start wrongly before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(started, 4);  // two wait for a free thread
  release.set_value();
  while (finished < 6) std::this_thread::yield();
}

TEST(BlockingPool, ThrowingWorkDoesNotTakeThePoolDown) {
  // With a limit of one, the second job is answered only if the pool still works after the throw.
  BlockingPool pool(1);
  pool.spawn([] { throw std::runtime_error("boom"); });
  std::promise<int> answer;
  pool.spawn([&] { answer.set_value(7); });
  EXPECT_EQ(answer.get_future().get(), 7);
}

}  // namespace
}  // namespace veltar
