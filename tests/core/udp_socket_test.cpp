/*
 * Checks the UDP helpers: turning a duration into a poll timeout, reading and writing IPv4
 * addresses, and receiving up to a deadline. The receive tests use real loopback sockets and the
 * steady clock, with port 0 so that the system picks a free port.
 */
#include "core/src/usb_osc/udp_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>

namespace veltar {
namespace {

using namespace std::chrono_literals;

// Rounding down would turn 1ns into 0, a wait that ends before its time. A negative duration gives
// 0, and a hundred years, about 3.15e12 ms, is held at INT_MAX.
TEST(PollTimeout, RoundsUpSoAWaitNeverEndsEarly) {
  EXPECT_EQ(poll_timeout_ms(0ns), 0);
  EXPECT_EQ(poll_timeout_ms(-5ms), 0);
  EXPECT_EQ(poll_timeout_ms(1ns), 1);
  EXPECT_EQ(poll_timeout_ms(350ms), 350);
  EXPECT_EQ(poll_timeout_ms(350ms + 1ns), 351);
  EXPECT_EQ(poll_timeout_ms(std::chrono::hours(24 * 365 * 100)), INT_MAX);
}

// The first part of the address is the highest byte of the number: 192 is 0xC0 and 20 is 0x14.
TEST(Ipv4Address, ReadsOnlyPlainDottedDecimal) {
  EXPECT_EQ(parse_ipv4_address("192.168.1.20"), 0xC0A80114u);
  EXPECT_EQ(parse_ipv4_address("0.0.0.0"), 0u);
  EXPECT_EQ(parse_ipv4_address("255.255.255.255"), 0xFFFFFFFFu);
  for (const char* refused : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.04", " 1.2.3.4", "1.2.3.4 ",
                              "+1.2.3.4", "1..3.4", "1.2.3.", "a.b.c.d", "1234.1.1.1", "x32.local"}) {
    EXPECT_FALSE(parse_ipv4_address(refused).has_value()) << refused;
  }
  EXPECT_EQ(endpoint_text({0xC0A80114, 10023}), "192.168.1.20:10023");
}

TEST(RecvUntil, ReportsTheRealSizeOfADatagramTooLongForTheBuffer) {
  auto receiver = bind_udp({ipv4_loopback, 0});
  auto sender = bind_any_udp();
  ASSERT_TRUE(receiver.ok() && sender.ok());
  const Ipv4Endpoint to = *local_endpoint(*receiver);
  ASSERT_TRUE(send_datagram(*sender, std::string(9000, 'x'), to).ok());
  std::array<char, 16> buffer;
  const auto received = recv_until(*receiver, buffer, std::chrono::steady_clock::now() + 5s);
  ASSERT_EQ(received.kind, ReceiveResult::Kind::Datagram);
  EXPECT_TRUE(received.datagram.truncated);
  EXPECT_EQ(received.datagram.size, 9000u);
  // Only 16 of the 9000 bytes fit. Since size keeps the real length, bytes must be cut to the
  // buffer or it would reach past its end.
  EXPECT_EQ(received.bytes(buffer).size(), 16u);
  EXPECT_TRUE(received.datagram.from_ipv4);
  EXPECT_EQ(received.datagram.sender.address, ipv4_loopback);
  EXPECT_EQ(received.datagram.sender.port, local_endpoint(*sender)->port);
}

TEST(RecvUntil, GivesNothingOnceTheDeadlineHasPassed) {
  auto socket = bind_udp({ipv4_loopback, 0});
  ASSERT_TRUE(socket.ok());
  std::array<char, 16> buffer;
  EXPECT_EQ(recv_until(*socket, buffer, std::chrono::steady_clock::now() - 1ms).kind, ReceiveResult::Kind::Nothing);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recv_until(*socket, buffer, start + 30ms).kind, ReceiveResult::Kind::Nothing);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // Takes no deadline, and must come back with nothing when no datagram is there.
  EXPECT_EQ(receive_waiting(*socket, buffer).kind, ReceiveResult::Kind::Nothing);
}

}  // namespace
}  // namespace veltar
