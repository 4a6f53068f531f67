#include "base/channel.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/detached_thread.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

TEST(UnboundedChannel, DeliversInOrderFromEverySender) {
  auto [sender, receiver] = make_unbounded_channel<std::string>();
  auto copy = sender;
  EXPECT_TRUE(sender.send("a"));
  EXPECT_TRUE(copy.send("b"));
  EXPECT_TRUE(sender.send("c"));
  EXPECT_EQ(receiver.try_receive(), "a");
  EXPECT_EQ(receiver.try_receive(), "b");
  EXPECT_EQ(receiver.try_receive(), "c");
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(UnboundedChannel, SendFailsOnceTheReceiverIsGoneAndDropsWhatWaited) {
  auto [sender, receiver] = make_unbounded_channel<std::shared_ptr<int>>();
  auto message = std::make_shared<int>(7);
  ASSERT_TRUE(sender.send(message));
  EXPECT_TRUE(sender.receiver_alive());
  { auto gone = std::move(receiver); }
  EXPECT_EQ(message.use_count(), 1);  // the unread message was released with the receiver
  EXPECT_FALSE(sender.receiver_alive());
  EXPECT_FALSE(sender.send(message));
}

TEST(UnboundedChannel, ReceiverSeesWhenEverySenderIsGone) {
  auto [sender, receiver] = make_unbounded_channel<int>();
  auto copy = sender;
  ASSERT_TRUE(copy.send(1));
  { auto gone = std::move(sender); }
  EXPECT_FALSE(receiver.senders_gone());
  { auto gone = std::move(copy); }
  EXPECT_TRUE(receiver.senders_gone());
  EXPECT_EQ(receiver.try_receive(), 1);  // what was sent before stays readable
  // With no sender left a wait ends at once instead of running to its limit.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive_for(10s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(UnboundedChannel, ReceiveForWakesOnAMessageAndEndsEmptyAtItsLimit) {
  auto [sender, receiver] = make_unbounded_channel<int>();
  EXPECT_EQ(receiver.receive_for(20ms), std::nullopt);
  std::thread later([sender = sender] {
    std::this_thread::sleep_for(20ms);
    sender.send(5);
  });
  EXPECT_EQ(receiver.receive_for(10s), 5);
  later.join();
}

TEST(BoundedChannel, RefusesWhenFullWithoutWaiting) {
  auto [sender, receiver] = make_bounded_channel<int>(2);
  EXPECT_EQ(sender.try_send(1), TrySendResult::sent);
  EXPECT_EQ(sender.try_send(2), TrySendResult::sent);
  EXPECT_EQ(sender.try_send(3), TrySendResult::full);
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_EQ(sender.try_send(4), TrySendResult::sent);
  EXPECT_EQ(receiver.try_receive(), 2);
  EXPECT_EQ(receiver.try_receive(), 4);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(sender.try_send(5), TrySendResult::closed);
}

TEST(DetachedThread, RunsTheBodyUnderItsCutName) {
  std::promise<std::string> name;
  ASSERT_TRUE(start_detached_thread("veltar-suite-profile", [&name] {
                char buffer[16] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                name.set_value(buffer);
              }).ok());
  EXPECT_EQ(name.get_future().get(), "veltar-suite-pr");
}

}  // namespace
}  // namespace veltar
