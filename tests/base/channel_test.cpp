#include "base/channel.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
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

TEST(BoundedChannel, TheReceiverSeesWhetherAMessageWaits) {
  auto [sender, receiver] = make_bounded_channel<int>(2);
  EXPECT_FALSE(receiver.has_waiting());
  ASSERT_EQ(sender.try_send(1), TrySendResult::sent);
  EXPECT_TRUE(receiver.has_waiting());
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_FALSE(receiver.has_waiting());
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

// A nudge ends a long wait without a message, once: the loop then looks at its
// stop flag instead of sleeping on until its next timer.
TEST(UnboundedChannel, ANudgeEndsTheWaitOnceWithoutAMessage) {
  auto [sender, receiver] = make_unbounded_channel<int>();
  std::promise<std::optional<int>> received;
  auto waited = received.get_future();
  std::thread waiter([&receiver = receiver, &received] { received.set_value(receiver.receive_for(1h)); });
  sender.nudge();
  EXPECT_EQ(waited.get(), std::nullopt);
  waiter.join();
  EXPECT_EQ(receiver.receive_for(1ms), std::nullopt);  // the nudge is used up
}

bool poked(const WakeSignal& wake) { return wait_until_readable({wake.descriptor()}, 0ms); }

// What makes a waiter in poll() look at the channel: each message, a nudge and
// the last sender's going poke the attached signal; a message already waiting
// when it is attached pokes it at once.
TEST(UnboundedChannel, TheAttachedWakeSignalIsPokedForEveryReasonToLook) {
  struct Case {
    const char* name;
    bool message_before_attach;
    std::function<void(UnboundedSender<int>&)> after_attach;
    bool poked;
  };
  const Case cases[] = {
      {"nothing", false, [](UnboundedSender<int>&) {}, false},
      {"message", false, [](UnboundedSender<int>& s) { s.send(1); }, true},
      {"nudge", false, [](UnboundedSender<int>& s) { s.nudge(); }, true},
      {"last_sender_gone", false, [](UnboundedSender<int>& s) { auto gone = std::move(s); }, true},
      {"message_already_waiting", true, [](UnboundedSender<int>&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = make_unbounded_channel<int>();
    if (c.message_before_attach) sender.send(7);
    auto wake = std::make_shared<WakeSignal>();
    ASSERT_GE(wake->descriptor(), 0);
    receiver.attach_wake_signal(wake);
    c.after_attach(sender);
    EXPECT_EQ(poked(*wake), c.poked);
    wake->clear();
    EXPECT_FALSE(poked(*wake));
  }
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
