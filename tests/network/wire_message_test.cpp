// Messages over a connected channel: how bodies are cut into fragments, and
// what the receiver refuses, each with its text.
#include "network/src/wire/wire_message.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "network/src/wire/message_body.h"
#include "network/src/wire/wire_frame.h"
#include "tests/support/wire_pair.h"

namespace veltar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ChannelPair;
using testing::connected_channels;

// A JSON text of exactly size bytes: a string of x's (or null for 4 bytes).
Json value_of_size(std::size_t size) { return size == 4 ? Json(nullptr) : Json(std::string(size - 2, 'x')); }

// The encrypted frame of one fragment, made on the sender's transport as wire_send would.
Bytes sealed(WireChannel& sender, const Bytes& plaintext) {
  // The cipher appends its tag, hence the longer buffer. Encrypting also moves the sender's nonce
  // on, so frames must reach the receiver in the order in which they were sealed.
  Bytes out(plaintext.size() + noise::tag_size);
  EXPECT_TRUE(sender.transport().send.encrypt_with_ad({}, plaintext, out.data()));
  return out;
}

// The marker is the first plaintext byte: 0 when more fragments follow, 1 on the last.
Bytes fragment(std::uint8_t marker, std::string_view body) {
  Bytes out{marker};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool nothing_waiting(const WireChannel& channel) {
  char byte;
  // A closed stream gives 0 rather than EAGAIN and so counts as false. A byte that is found is
  // taken off the stream.
  return ::recv(channel.stream().fd(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// This table is about how bodies are cut, not about time: a sanitized build on a
// busy machine may take longer than the channel's time-outs to make 7 MiB.
void without_time_limits(ChannelPair& channels) {
  // For these socket options a zero time means no time-out at all.
  const timeval none{0, 0};
  for (WireChannel* end : {&channels.initiator, &channels.responder}) {
    ::setsockopt(end->stream().fd(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    ::setsockopt(end->stream().fd(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  }
}

// Sizes count body bytes, without marker and tag. If reading fails before a last fragment,
// marked_last stays 0.
struct Observed {
  int fragments = 0;
  int marked_last = 0;
  std::size_t last_size = 0;
  bool earlier_full = true;  // every fragment before the last carries 60000 body bytes
};

// Reads one message's fragments raw, with the receiver's own transport.
Observed observe_fragments(WireChannel& receiver) {
  // Decrypting here moves the receiver's nonce on just as wire_receive would, so the channel stays
  // in step and can receive the next message normally.
  Observed seen;
  Bytes plain(max_frame_size);
  for (;;) {
    auto frame = read_frame(receiver.stream(), testing::no_frame_deadline());
    EXPECT_TRUE(frame);
    // EXPECT_TRUE does not leave the function, so a failed read has to return here before the
    // frame is used.
    if (!frame) return seen;
    EXPECT_TRUE(receiver.transport().receive.decrypt_with_ad({}, *frame, plain.data()));
    // A full fragment makes a frame of 60017 bytes: 60000 of body, 1 marker and a 16-byte tag.
    const std::size_t body = frame->size() - noise::tag_size - 1;
    ++seen.fragments;
    if (plain[0] == 1) {
      ++seen.marked_last;
      seen.last_size = body;
      return seen;
    }
    // Reached for unmarked fragments alone, so a short last one is not held against the sender.
    // Once false, the flag stays false.
    seen.earlier_full = seen.earlier_full && body == max_fragment_body;
  }
}

TEST(WireMessage, BodiesTravelInFragmentsOfAtMost60000BytesWithTheLastOneMarked) {
  // For the largest body, 122 full fragments carry 7320000 bytes and the remaining 20032 go into
  // the 123rd.
  struct Case {
    std::size_t body;
    int fragments;
    std::size_t last_size;
  } cases[] = {
      {4, 1, 4},              // null
      {59999, 1, 59999},      //
      {60000, 1, 60000},      // a full fragment, marked last; no empty one follows
      {60001, 2, 1},          //
      {120000, 2, 60000},     //
      {7340032, 123, 20032},  // the largest body, accepted to the last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ManualClock clock;  // the 15 s deadline never passes
    auto channels = connected_channels(clock);
    without_time_limits(channels);
    const Json value = value_of_size(c.body);
    // The value is sent twice: observe_fragments takes the first message apart and wire_receive
    // reads the second. Sending needs its own thread, since a large body would fill the stream and
    // block until someone reads.
    auto sent = std::async(std::launch::async, [&] {
      const Status first = wire_send(channels.initiator, value);
      return first ? wire_send(channels.initiator, value) : first;
    });
    const Observed seen = observe_fragments(channels.responder);
    EXPECT_EQ(seen.fragments, c.fragments);
    // Also shows that the observation ended at a marked fragment and not at a failed read.
    EXPECT_EQ(seen.marked_last, 1);
    EXPECT_EQ(seen.last_size, c.last_size);
    EXPECT_TRUE(seen.earlier_full);
    const auto received = wire_receive(channels.responder);
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(*received, value);
    EXPECT_TRUE(sent.get());
  }
}

TEST(WireMessage, ABodyOverSevenMebibytesIsRefusedBeforeAnythingIsSent) {
  auto channels = connected_channels();
  // The two quotes count towards the size, so max_message_body - 1 x's give a text one byte over
  // the limit.
  const auto sent = wire_send(channels.initiator, value_of_size(max_message_body + 1));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Netwerkbericht te groot");
  EXPECT_TRUE(nothing_waiting(channels.responder));
}

TEST(WireMessage, AValueWithoutJsonTextIsNotSent) {
  auto channels = connected_channels();
  // The bytes ff and fe never occur in UTF-8, so this string has no JSON form.
  const auto sent = wire_send(channels.initiator, Json{{"naam", std::string("\xff\xfe")}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Netwerkgegevens ongeldig");
  EXPECT_TRUE(nothing_waiting(channels.responder));
}

// The innermost pair counts as a level too: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a sender writes on the stream, made by hand on the sender's channel.
using Sending = std::function<void(WireChannel& sender)>;

// Sealing waits until the returned function runs, because it needs the channel of that one case;
// it then happens in writing order, which keeps the nonces right.
Sending fragments(std::vector<Bytes> plaintexts) {
  return [plaintexts](WireChannel& sender) {
    for (const auto& plaintext : plaintexts) ASSERT_TRUE(write_frame(sender.stream(), sealed(sender, plaintext)));
  };
}

Sending over_the_limit() {
  return [](WireChannel& sender) {
    // The 122 full fragments come to 7320000 bytes, still within 7340032. The last one brings
    // 20033 more, so the total is one byte over and the limit is crossed by that fragment and no
    // earlier.
    const std::string full(max_fragment_body, 'x');
    for (int i = 0; i < 122; ++i) {
      if (!write_frame(sender.stream(), sealed(sender, fragment(0, full)))) return;  // the receiver has given up
    }
    (void)write_frame(sender.stream(), sealed(sender, fragment(1, std::string(20033, 'x'))));
  };
}

TEST(WireMessage, TheReceiverRefusesWhatNoHonestSenderWritesWithItsText) {
  struct Case {
    const char* name;
    Sending send;
    const char* expected_failure;  // nullptr: accepted
  };
  const std::string whitespace_around = " \t\r\nnull \n";
  // The texts follow the stage that fails: the stream, the tag, the marker and total size, then
  // the JSON. Fragments are joined before parsing, so "[tr", "ue," and "1]" make [true,1] even
  // though a word is cut in two.
  const Case cases[] = {
      {"marker only", fragments({Bytes{1}}), "Netwerkbericht te groot of ongeldig"},
      {"marker 2", fragments({fragment(2, "null")}), "Netwerkbericht te groot of ongeldig"},
      {"body over 7 MiB at the crossing fragment", over_the_limit(), "Netwerkbericht te groot of ongeldig"},
      {"value then text", fragments({fragment(1, "null x")}), "Netwerkgegevens niet herkend"},
      {"two values", fragments({fragment(0, "{}"), fragment(1, "{}")}), "Netwerkgegevens niet herkend"},
      {"not UTF-8", fragments({fragment(1, "\"\xff\"")}), "Netwerkgegevens niet herkend"},
      {"129 levels", fragments({fragment(1, nested(129))}), "Netwerkgegevens niet herkend"},
      {"128 levels", fragments({fragment(1, nested(128))}), nullptr},
      {"white space around one value", fragments({fragment(1, whitespace_around)}), nullptr},
      {"value split over fragments", fragments({fragment(0, "[tr"), fragment(0, "ue,"), fragment(1, "1]")}), nullptr},
      {"tampered frame",
       [](WireChannel& sender) {
         Bytes frame = sealed(sender, fragment(1, "null"));
         // Flips one bit in the encrypted "u" of null; the length stays right, so it is the tag
         // that gives the change away.
         frame[2] ^= 0x01;
         ASSERT_TRUE(write_frame(sender.stream(), frame));
       },
       "Netwerkbericht niet authentiek"},
      {"replayed frame",
       [](WireChannel& sender) {
         // Marker 0 makes the receiver go on to the second copy, which then meets the next nonce
         // and fails to decrypt.
         const Bytes frame = sealed(sender, fragment(0, "[1"));
         ASSERT_TRUE(write_frame(sender.stream(), frame));
         ASSERT_TRUE(write_frame(sender.stream(), frame));
       },
       "Netwerkbericht niet authentiek"},
      {"swapped frames",
       [](WireChannel& sender) {
         // Both are sealed in the proper order and then written the other way round, so the first
         // frame to arrive carries the later nonce.
         const Bytes first = sealed(sender, fragment(0, "[1"));
         const Bytes second = sealed(sender, fragment(1, "]"));
         ASSERT_TRUE(write_frame(sender.stream(), second));
         (void)write_frame(sender.stream(), first);  // the receiver may have closed already
       },
       "Netwerkbericht niet authentiek"},
      {"frame without a whole tag",
       [](WireChannel& sender) { ASSERT_TRUE(write_frame(sender.stream(), Bytes(15, 1))); },
       "Netwerkbericht niet authentiek"},
      {"truncated frame",
       [](WireChannel& sender) {
         const Bytes frame = sealed(sender, fragment(1, "null"));
         // The frame is 21 bytes (marker, four of body, 16 of tag), so its length fits the low
         // byte. The header announces 21 and 20 follow.
         const std::uint8_t header[2] = {0, static_cast<std::uint8_t>(frame.size())};
         ASSERT_EQ(::send(sender.stream().fd(), header, 2, 0), 2);
         ASSERT_EQ(::send(sender.stream().fd(), frame.data(), frame.size() - 1, 0),
                   static_cast<ssize_t>(frame.size() - 1));
         ::shutdown(sender.stream().fd(), SHUT_WR);
       },
       "Netwerkframe onderbroken"},
      {"closed before the last fragment",
       [](WireChannel& sender) {
         // The stream ends between two frames, so the text is that of a lost connection and not of
         // a broken frame.
         ASSERT_TRUE(write_frame(sender.stream(), sealed(sender, fragment(0, "[1"))));
         ::shutdown(sender.stream().fd(), SHUT_WR);
       },
       "Netwerkverbinding onderbroken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channels = connected_channels();
    // The sender runs beside the receiver because some cases write more than the stream may hold
    // unread.
    auto sender = std::async(std::launch::async, [&] { c.send(channels.initiator); });
    const auto received = wire_receive(channels.responder);
    ::shutdown(channels.responder.stream().fd(), SHUT_RDWR);
    // The responder's stream is shut down before this wait: after a refusal nobody reads on, and a
    // sender could otherwise stay blocked in a write.
    sender.get();
    if (c.expected_failure) {
      ASSERT_FALSE(received);
      EXPECT_EQ(received.error(), c.expected_failure);
    } else {
      EXPECT_TRUE(received) << received.error();
    }
  }
}

}  // namespace
}  // namespace veltar
