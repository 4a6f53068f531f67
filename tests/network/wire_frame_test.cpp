/*
 * Runs read_frame and write_frame over connected local stream pairs and compares payloads and
 * failure texts exactly. Raw bytes written with ::send spell out the format: a two-byte length,
 * high byte first, then the payload. The reading cases close the writer so that an incomplete
 * frame meets an end of stream, while the deadline cases keep it open and move a ManualClock by
 * hand. The writing cases check both what arrives and that nothing is left behind.
 */
#include "network/src/wire/wire_frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/support/wire_pair.h"

namespace veltar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::local_stream_pair;

// Everything waiting on the stream, without blocking.
std::string pending_bytes(const WireStream& stream) {
  // The loop ends on zero (peer closed) as well as on an error (nothing waiting), so an empty
  // result does not tell the two apart.
  std::string out;
  char buffer[70000];
  for (ssize_t got; (got = ::recv(stream.fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.append(buffer, got);
  return out;
}

// A null expected_failure means the read must succeed; expected_payload is compared in that case
// alone.
struct ReadCase {
  const char* name;
  std::string raw;  // what the peer wrote before closing
  std::string expected_payload;
  const char* expected_failure;
};

TEST(WireFrame, ReadingStopsAtEachBoundaryWithItsText) {
  const std::string largest(65535, 'z');
  // Literals with a zero byte need their length given: built from "\0\3ab" without the 4, the
  // string would stop at the first zero and be empty.
  const ReadCase cases[] = {
      {"nothing", "", "", "Netwerkverbinding onderbroken"},
      {"one length byte", std::string("\0", 1), "", "Netwerkverbinding onderbroken"},
      {"length zero", std::string("\0\0", 2), "", "Leeg netwerkframe"},
      {"ends inside the payload", std::string("\0\3ab", 4), "", "Netwerkframe onderbroken"},
      {"one byte", std::string("\0\1a", 3), "a", nullptr},
      {"three bytes, more behind", std::string("\0\3abc\0\1d", 7), "abc", nullptr},
      {"largest", "\xff\xff" + largest, largest, nullptr},
      {"largest less one", "\xff\xff" + largest.substr(1), "", "Netwerkframe onderbroken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [reader, writer] = local_stream_pair();
    // Nobody is reading yet, so the stream's own buffer has to take the whole case, up to 65537
    // bytes.
    ASSERT_EQ(::send(writer.fd(), c.raw.data(), c.raw.size(), 0), static_cast<ssize_t>(c.raw.size()));
    writer.close();
    const auto frame = read_frame(reader, testing::no_frame_deadline());
    if (c.expected_failure) {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), c.expected_failure);
    } else {
      ASSERT_TRUE(frame) << frame.error();
      EXPECT_EQ(std::string(frame->begin(), frame->end()), c.expected_payload);
    }
  }
}

// A peer that sends a byte now and then never lets one read time out; the
// frame as a whole must still be there by its deadline. Bytes already waiting
// are taken whatever the clock says.
TEST(WireFrame, AFrameMustBeWholeByItsDeadlineHoweverTheBytesTrickle) {
  // No case ever becomes whole. Length 5 with "ab" gets two more bytes from the loop below and
  // stops at four of five.
  const ReadCase cases[] = {
      {"half a header", std::string("\x01", 1), "", "Netwerkverbinding onderbroken"},
      {"header and part of the payload", std::string("\0\5ab", 4), "", "Netwerkframe onderbroken"},
      {"the largest frame, announced", "\xff\xff", "", "Netwerkframe onderbroken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    auto [reader, writer] = local_stream_pair();
    const FrameDeadline deadline = frame_deadline_in(clock, std::chrono::seconds(2));
    ASSERT_EQ(::send(writer.fd(), c.raw.data(), c.raw.size(), 0), static_cast<ssize_t>(c.raw.size()));
    // The read's failure text, or what it read.
    auto frame = std::async(std::launch::async, [&reader, &deadline] {
      // Reads on a second thread, because this one has to move the clock meanwhile. An unexpected
      // success becomes a text starting with "read ", so it shows up in the comparison below.
      const auto read = read_frame(reader, deadline);
      return read ? "read " + std::string(read->begin(), read->end()) : read.error();
    });
    for (int second = 0; second < 2; ++second) {
      // The half header gets no extra byte: a "z" would complete it as length 0x017a, 378, and the
      // failure would become that of a broken payload.
      if (c.raw.size() > 1) {
        ASSERT_EQ(::send(writer.fd(), "z", 1, 0), 1);
      }
      clock.advance(std::chrono::seconds(1));
    }
    // The writer is still open: only the deadline ends the read.
    EXPECT_EQ(frame.get(), c.expected_failure);
  }

  ManualClock clock;
  auto [reader, writer] = local_stream_pair();
  const FrameDeadline deadline = frame_deadline_in(clock, std::chrono::seconds(2));
  ASSERT_EQ(::send(writer.fd(), "\0\3abc", 5, 0), 5);
  // The clock is a second past the deadline before the read starts, but the five bytes already
  // form a whole frame.
  clock.advance(std::chrono::seconds(3));
  const auto waiting = read_frame(reader, deadline);
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_EQ(std::string(waiting->begin(), waiting->end()), "abc");
}

TEST(WireFrame, WritingTakesUpTo65535BytesAndOtherwiseWritesNothing) {
  // 65535 is the largest number two length bytes can hold, so 65536 is the first size refused.
  struct WriteCase {
    std::size_t size;
    const char* expected_failure;
  } cases[] = {{1, nullptr}, {65535, nullptr}, {65536, "Netwerkframe te groot"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto [writer, reader] = local_stream_pair();
    const Bytes payload(c.size, 0x5a);
    const auto written = write_frame(writer, payload);
    if (c.expected_failure) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), c.expected_failure);
      // Not even a header may have gone out, or the reader would take later bytes for this frame's
      // payload.
      EXPECT_EQ(pending_bytes(reader), "");
    } else {
      ASSERT_TRUE(written) << written.error();
      const auto frame = read_frame(reader, testing::no_frame_deadline());
      ASSERT_TRUE(frame);
      EXPECT_EQ(*frame, payload);
      // An empty stream after one read shows that the length written matches the bytes that
      // followed it.
      EXPECT_EQ(pending_bytes(reader), "");
    }
  }
}

TEST(WireFrame, WritingToAPeerThatHasGoneIsAFailureNotASignal) {
  auto [writer, reader] = local_stream_pair();
  reader.close();
  // Writing to a closed stream raises SIGPIPE by default, which would end the whole test program
  // before the checks below.
  const auto written = write_frame(writer, Bytes(10, 1));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Netwerkverbinding onderbroken");
}

}  // namespace
}  // namespace veltar
