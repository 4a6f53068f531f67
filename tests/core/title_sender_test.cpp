/*
 * Sends a song over a real loopback UDP socket and checks both ends: the bytes that arrive must
 * parse back to the same song, and the sender must log what it sent and the answer it got.
 * Everything runs in one thread, which works because the system holds a datagram until it is read.
 */
#include "tests/peers/title_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/src/titles/title_datagram.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

// The receiving end: a loopback UDP socket that answers each datagram.
class Receiver {
 public:
  Receiver() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port was left at 0, so the system picked a free one at bind and getsockname tells which.
    port_ = ntohs(address.sin_port);
  }
  ~Receiver() { ::close(socket_); }

  std::uint16_t port() const { return port_; }

  // Blocks until a datagram comes, so call it after sending. The extra byte in the buffer lets a
  // datagram over the limit show up as longer than the limit.
  std::string receive_and_answer(std::string_view answer) {
    char buffer[title_datagram_limit + 1];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

TEST(TitleSender, SendsAParsableSongAndLogsItAndTheAnswer) {
  ManualClock clock;
  Receiver receiver;
  testing::TitleSender sender(clock);
  ASSERT_TRUE(sender.open().ok());
  const Song song = testing::example_song();
  ASSERT_TRUE(sender.send_song(receiver.port(), song).ok());

  const std::string received = receiver.receive_and_answer("{\"ok\":true}");
  const auto parsed = parse_title_datagram(received);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(*parsed, song);

  EXPECT_EQ(sender.receive_reply(2s), "{\"ok\":true}");
  ASSERT_EQ(sender.sent().size(), 1u);
  EXPECT_EQ(sender.sent()[0].bytes, received);
  EXPECT_EQ(sender.sent()[0].at, clock.now());
  ASSERT_EQ(sender.replies().size(), 1u);
  // The one reply has already been taken, so a second look finds nothing.
  EXPECT_EQ(sender.receive_reply(0ms), std::nullopt);
}

}  // namespace
}  // namespace veltar
