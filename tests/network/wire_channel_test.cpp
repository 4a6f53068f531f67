// The handshake between two ends, the socket settings it leaves behind, and the
// deadline that bounds every later fragment.
#include "network/src/wire/wire_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <future>
#include <string>

#include "network/src/wire/wire_frame.h"
#include "network/src/wire/wire_message.h"
#include "tests/support/wire_pair.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using testing::connected_channels;
using testing::local_stream_pair;
using testing::loopback_stream_pair;
using testing::wire_test_key;
using testing::wire_test_prologue;

using Key = std::array<std::uint8_t, 32>;

struct Outcome {
  Result<WireChannel> initiator;
  Result<WireChannel> responder;
};

Outcome handshake(const Key& initiator_key, std::string_view initiator_prologue, const Key& responder_key,
                  std::string_view responder_prologue) {
  auto [initiator_end, responder_end] = local_stream_pair();
  // The two ends wait for each other's messages, so they need separate threads. std::launch::async
  // matters: a deferred task would start only at get(), while the initiator below was already
  // waiting for its answer. The captured references stay valid because get() is called before this
  // function returns.
  auto responder = std::async(std::launch::async, [&, stream = std::move(responder_end)]() mutable {
    return wire_handshake(std::move(stream), responder_key, false, responder_prologue);
  });
  auto initiator = wire_handshake(std::move(initiator_end), initiator_key, true, initiator_prologue);
  return {std::move(initiator), responder.get()};
}

TEST(WireChannel, EndsWithTheSameKeyAndPrologueExchangeMessagesBothWays) {
  auto [initiator, responder] =
      handshake(wire_test_key, build::companion_prologue, wire_test_key, build::companion_prologue);
  ASSERT_TRUE(initiator && responder);
  ASSERT_TRUE(wire_send(*initiator, Json{{"app", "recorder"}, {"query", "diagnostics"}}));
  const auto request = wire_receive(*responder);
  ASSERT_TRUE(request) << request.error();
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*request, (Json{{"app", "recorder"}, {"query", "diagnostics"}}));
  ASSERT_TRUE(wire_send(*responder, Json{{"ready", "recorder"}}));
  const auto reply = wire_receive(*initiator);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (Json{{"ready", "recorder"}}));
}

TEST(WireChannel, ADifferentKeyOrPrologueFailsAtTheResponderWhichClosesWithoutAnswering) {
  Key other_key = wire_test_key;
  // A single bit of the last byte differs, so this also shows that the key counts to its very end.
  other_key[31] ^= 0x80;
  struct Case {
    const char* name;
    Key responder_key;
    std::string_view responder_prologue;
  } cases[] = {
      {"other key", other_key, wire_test_prologue},
      {"other prologue", wire_test_key, build::companion_prologue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [initiator, responder] = handshake(wire_test_key, wire_test_prologue, c.responder_key, c.responder_prologue);
    // The initiator sends first, so the responder is the one that meets the mismatch. All the
    // initiator notices is a connection that closes.
    ASSERT_FALSE(responder);
    EXPECT_EQ(responder.error(), "Bandcode klopt niet of verbinding beschadigd");
    ASSERT_FALSE(initiator);
    EXPECT_EQ(initiator.error(), "Netwerkverbinding onderbroken");  // never the key text
  }
}

TEST(WireChannel, HandshakeMessagesAre48BytesAndATamperedOneIsRefused) {
  // The test plays the responder by hand here, so it can look at the initiator's first message and
  // pass on an altered copy.
  auto [initiator_end, raw_responder] = local_stream_pair();
  auto initiator = std::async(std::launch::async, [stream = std::move(initiator_end)]() mutable {
    return wire_handshake(std::move(stream), wire_test_key, true, wire_test_prologue);
  });
  auto first = read_frame(raw_responder, testing::no_frame_deadline());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 48u);

  // The same message with one bit changed, to a real responder.
  auto [raw_initiator, responder_end] = local_stream_pair();
  (*first)[40] ^= 0x01;
  // The frame waits in the socket's buffer until the responder reads it, so this handshake needs
  // no second thread: it fails at the first message and never waits for another.
  ASSERT_TRUE(write_frame(raw_initiator, *first));
  const auto responder = wire_handshake(std::move(responder_end), wire_test_key, false, wire_test_prologue);
  ASSERT_FALSE(responder);
  EXPECT_EQ(responder.error(), "Bandcode klopt niet of verbinding beschadigd");
  EXPECT_FALSE(read_frame(raw_initiator, testing::no_frame_deadline()));  // closed, nothing answered

  // The initiator is still waiting for an answer to its first message. Closing this end releases
  // it, so that get() can return.
  raw_responder.close();
  const auto initiated = initiator.get();
  ASSERT_FALSE(initiated);
  EXPECT_EQ(initiated.error(), "Netwerkverbinding onderbroken");
}

TEST(WireChannel, AKeyThatIsNot32BytesIsRefusedAndTheStreamClosed) {
  auto [stream, peer] = local_stream_pair();
  const std::uint8_t short_key[31] = {};
  const auto channel = wire_handshake(std::move(stream), short_key, true, wire_test_prologue);
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error(), "Bandcode ongeldig");
  char byte;
  // recv gives 0 only at an orderly end of the stream; a byte sent earlier would give 1 and an
  // open, silent stream would block. So this also shows that nothing was sent before closing.
  EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0);  // end of stream: the channel's end is closed
}

// The system keeps the time-out as whole seconds plus microseconds, so both parts are added: 40 s
// and 500000 µs become 40500 ms.
std::chrono::milliseconds timeout_of(const WireStream& stream, int option) {
  timeval value{};
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(stream.fd(), SOL_SOCKET, option, &value, &length), 0);
  return std::chrono::seconds(value.tv_sec) +
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(value.tv_usec));
}

TEST(WireChannel, TheHandshakeLeavesBlockingCloseOnExecNoDelayAndTwoSecondTimeOuts) {
  auto [client, accepted] = loopback_stream_pair();
  // Makes sure the accepted end starts out non-blocking; otherwise the check for blocking mode
  // below would prove nothing about the handshake.
  ASSERT_NE(::fcntl(accepted.fd(), F_GETFL) & O_NONBLOCK, 0);
  auto responder = std::async(std::launch::async, [stream = std::move(accepted)]() mutable {
    return wire_handshake(std::move(stream), wire_test_key, false, wire_test_prologue);
  });
  auto initiator = wire_handshake(std::move(client), wire_test_key, true, wire_test_prologue);
  auto responded = responder.get();
  ASSERT_TRUE(initiator && responded);
  for (WireChannel* channel : {&*initiator, &*responded}) {
    const int fd = channel->stream().fd();
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_EQ(no_delay, 1);
    EXPECT_EQ(timeout_of(channel->stream(), SO_RCVTIMEO), std::chrono::seconds(2));
    EXPECT_EQ(timeout_of(channel->stream(), SO_SNDTIMEO), std::chrono::seconds(2));
  }
  // Half a second on top of whole seconds shows that the fraction is passed on and not rounded
  // away.
  ASSERT_TRUE(set_wire_timeouts(*initiator, std::chrono::milliseconds(40500)));
  EXPECT_EQ(timeout_of(initiator->stream(), SO_RCVTIMEO), std::chrono::milliseconds(40500));
  EXPECT_EQ(timeout_of(initiator->stream(), SO_SNDTIMEO), std::chrono::milliseconds(40500));

  ASSERT_TRUE(wire_send(*initiator, Json{{"wake", "recorder"}}));
  const auto request = wire_receive(*responded);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(*request, (Json{{"wake", "recorder"}}));
}

TEST(WireChannel, FifteenSecondsAfterTheHandshakeNoFurtherFragmentIsSentOrRead) {
  ManualClock clock;
  auto channels = connected_channels(clock);
  // Moves the clock exactly onto the deadline, which still counts as in time; one millisecond
  // more, further down, is too late.
  clock.advance(wire_exchange_limit);
  ASSERT_TRUE(wire_send(channels.initiator, Json(1)));  // at the deadline itself: still in time
  // Sent now so that it is already waiting when the deadline has passed. The refusal below then
  // cannot come from a lack of data.
  ASSERT_TRUE(wire_send(channels.initiator, Json(2)));
  const auto first = wire_receive(channels.responder);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Json(1));

  clock.advance(std::chrono::milliseconds(1));
  // The second message is waiting, but the check comes before the read.
  const auto second = wire_receive(channels.responder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Synchronisatie duurde te lang");
  const auto sent = wire_send(channels.initiator, Json(3));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Synchronisatie duurde te lang");
  // The size limit is checked first.
  const auto too_large = wire_send(channels.initiator, Json(std::string(0x700000, 'x')));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "Netwerkbericht te groot");
}

TEST(WireChannel, TheDeadlineIsCheckedBeforeEachFragmentOfAMessage) {
  ManualClock clock;
  auto channels = connected_channels(clock);
  // Two fragments; the clock passes the deadline while the receiver holds the first.
  ASSERT_TRUE(wire_send(channels.initiator, Json(std::string(60000, 'x'))));
  // Takes the first fragment by hand, so that the clock can be moved between the two, which a
  // single wire_receive would not allow.
  auto first = read_frame(channels.responder.stream(), testing::no_frame_deadline());
  ASSERT_TRUE(first);
  // The encrypted frame is longer than what it holds, so a buffer of its size has room for the
  // plain bytes.
  std::vector<std::uint8_t> plain(first->size());
  // Decrypts with the responder's own receiving state, as wire_receive would, so the channel
  // stands at the second fragment afterwards.
  ASSERT_TRUE(channels.responder.transport().receive.decrypt_with_ad({}, *first, plain.data()));
  EXPECT_EQ(plain[0], 0);
  clock.advance(wire_exchange_limit + std::chrono::milliseconds(1));
  // The second fragment was sent in time and lies ready, yet it is refused: an exchange begun
  // before the deadline gets no extra time.
  const auto rest = wire_receive(channels.responder);
  ASSERT_FALSE(rest);
  EXPECT_EQ(rest.error(), "Synchronisatie duurde te lang");
}

}  // namespace
}  // namespace veltar
