// Our codec against an OSC implementation we did not write: liblo's oscsend
// and oscdump, run as separate programs on loopback ports of the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/src/usb_osc/codec/osc_codec.h"
#include "core/src/usb_osc/udp_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/fixed_point_text.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::fixed_point_text;
using testing::run_program;

// The first of the oscsend arguments is also the address expected after decoding, so a case states
// it only once.
struct SentByLiblo {
  const char* name;
  std::vector<std::string> oscsend_arguments;  // address, types, values
  std::vector<OscValue> expected;
  std::string error;  // empty: decodes to the address and `expected`
};

// Gives -7, 993, 1993 and so on up to 14993. The text version below uses the same formula, and the
// two have to change together.
std::vector<OscValue> sixteen_ints() {
  std::vector<OscValue> values;
  for (int i = 0; i < 16; ++i) values.push_back(OscValue::from_int(i * 1000 - 7));
  return values;
}

std::vector<std::string> sixteen_int_arguments() {
  std::vector<std::string> arguments{"/many", std::string(16, 'i')};
  for (int i = 0; i < 16; ++i) arguments.push_back(std::to_string(i * 1000 - 7));
  return arguments;
}

class DecodesWhatLibloSends : public ::testing::TestWithParam<SentByLiblo> {};

TEST_P(DecodesWhatLibloSends, ToTheSameAddressAndValues) {
  const auto& c = GetParam();
  // Port 0 lets the system pick a free port. The socket is bound before oscsend starts, so the
  // datagram can wait there until it is read.
  auto socket = bind_udp({ipv4_loopback, 0});
  ASSERT_TRUE(socket.ok());
  std::vector<std::string> command{"oscsend", "127.0.0.1", std::to_string(local_endpoint(*socket)->port)};
  command.insert(command.end(), c.oscsend_arguments.begin(), c.oscsend_arguments.end());
  ASSERT_EQ(run_program(command), 0);

  std::array<char, osc_receive_buffer_bytes> buffer;
  // The deadline turns a lost datagram into a failed test instead of one that hangs.
  const auto received = recv_until(*socket, buffer, std::chrono::steady_clock::now() + 5s);
  ASSERT_EQ(received.kind, ReceiveResult::Kind::Datagram);
  const auto message = osc_decode(received.bytes(buffer));
  if (!c.error.empty()) {
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error(), c.error);
    // A failed decode holds no message, so the checks below must not run.
    return;
  }
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message->address, c.oscsend_arguments.front());
  EXPECT_EQ(message->arguments, c.expected);
}

// The OSC type T carries no bytes. The decoder takes four bytes before it judges the letter, so
// "T" alone finds the end of the message, while in "Ti" it takes those of the integer and then
// refuses the type. An "h" has eight bytes, enough to get as far as the unsupported type.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodesWhatLibloSends,
    ::testing::Values(
        SentByLiblo{"no_arguments", {"/xinfo"}, {}, ""},
        SentByLiblo{"node_query", {"/node", "s", "config/routing/IN"}, {OscValue::from_text("config/routing/IN")}, ""},
        SentByLiblo{"identity_reply",
                    {"/xinfo", "ssss", "192.168.1.20", "FOH \u00E9\u00E9n", "X32C", "4.06"},
                    {OscValue::from_text("192.168.1.20"), OscValue::from_text("FOH \u00E9\u00E9n"),
                     OscValue::from_text("X32C"), OscValue::from_text("4.06")},
                    ""},
        SentByLiblo{"mixed",
                    {"/ch/01/mix/fader", "ifs", "-2147483648", "0.37438905", ""},
                    {OscValue::from_int(INT32_MIN), OscValue::from_float(0.37438905f), OscValue::from_text("")},
                    ""},
        SentByLiblo{"tiny_and_negative_floats",
                    {"/f", "fff", "-0.0", "1e-7", "-123456.789"},
                    {OscValue::from_float(-0.0f), OscValue::from_float(1e-7f), OscValue::from_float(-123456.789f)},
                    ""},
        SentByLiblo{"sixteen_arguments", sixteen_int_arguments(), sixteen_ints(), ""},
        SentByLiblo{"true_has_no_bytes", {"/t", "T"}, {}, "OSC-getal afgebroken"},
        SentByLiblo{"true_before_an_int", {"/t", "Ti", "1"}, {}, "OSC-type niet ondersteund"},
        SentByLiblo{"sixty_four_bit_int", {"/h", "h", "5"}, {}, "OSC-type niet ondersteund"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port nobody holds right now, for oscdump to listen on.
std::uint16_t free_loopback_port() {
  auto socket = bind_udp({ipv4_loopback, 0});
  // Gives 0 when no socket could be bound, which the caller asserts against.
  return socket.ok() ? local_endpoint(*socket)->port : 0;
}

// oscdump's line for a message: the address, the type letters and each
// value ("%d", "%f", strings in plain double quotes).
std::string oscdump_line(const std::string& address, const std::vector<OscValue>& arguments) {
  // Letters and values are collected in one pass but printed apart, all letters first. Each value
  // brings its own leading space, so a message without arguments ends in the single space after
  // the address.
  std::string types;
  std::string values;
  for (const auto& argument : arguments) {
    switch (argument.kind()) {
      case OscValue::Kind::Int:
        types += 'i';
        values += " " + std::to_string(argument.as_int());
        break;
      case OscValue::Kind::Float:
        types += 'f';
        // oscdump prints with "%f", which takes a double and gives six decimals: 0.75 becomes
        // 0.750000.
        values += " " + fixed_point_text(static_cast<double>(argument.as_float()), 6);
        break;
      case OscValue::Kind::Text:
        types += 's';
        values += " \"" + argument.as_text() + "\"";
        break;
    }
  }
  return address + " " + types + values;
}

// Drops oscdump's time stamp in front of the message.
std::string without_time_stamp(const std::string& line) {
  // Cuts at the first space only, so spaces in the message itself stay. A line without a space is
  // returned whole and then shows up in the failed comparison.
  const auto space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

TEST(LibloDecodesWhatWeEncode, SameAddressAndArguments) {
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  // With -L oscdump writes out each line at once even into a pipe; otherwise its output could sit
  // in a buffer while read_line waits.
  ChildProcess oscdump({"oscdump", "-L", std::to_string(port)});
  auto socket = bind_any_udp();
  ASSERT_TRUE(socket.ok());
  const Ipv4Endpoint dump{ipv4_loopback, port};

  // oscdump has no "ready" signal: knock until it prints the first message.
  const std::string knock = osc_encode("/knock", {});
  std::optional<std::string> first;
  // A datagram sent before oscdump has its port open is lost, hence the repeats. A hundred tries
  // of up to 100 ms each give it about ten seconds to start.
  for (int tries = 0; tries < 100 && !first; ++tries) {
    ASSERT_TRUE(send_datagram(*socket, knock, dump).ok());
    first = oscdump.read_line(100ms);
  }
  ASSERT_TRUE(first.has_value()) << "oscdump never answered";
  // The space at the end belongs to the line: "/knock" has no type letters to follow it.
  EXPECT_EQ(without_time_stamp(*first), "/knock ");

  std::vector<OscValue> sixteen;
  for (int i = 0; i < 16; ++i) {
    // Alternates kinds: 0.25, -1, 2.25, -3 and so on up to -15. Quarters are exact in binary, so
    // six decimals show them without rounding.
    sixteen.push_back(i % 2 ? OscValue::from_int(-i) : OscValue::from_float(static_cast<float>(i) + 0.25f));
  }
  // Texts of 0, 3 and 4 bytes take 4, 4 and 8 bytes on the wire, which covers the edges of the
  // padding. The "/big" message takes 8 bytes of address, 4 of type tags and 8180 of text with its
  // NUL, 8192 in all.
  const std::vector<std::pair<std::string, std::vector<OscValue>>> messages{
      {"/xinfo",
       {OscValue::from_text("192.168.1.20"), OscValue::from_text("Zomer \u00E9"), OscValue::from_text("X32C"),
        OscValue::from_text("4.06")}},
      {"/node", {OscValue::from_text("config/routing/IN")}},
      {"/ch/01/mix/fader", {OscValue::from_float(0.75f)}},
      {"/-stat/tape/state", {OscValue::from_int(INT32_MIN)}},
      {"/ab", {OscValue::from_text(""), OscValue::from_text("abc"), OscValue::from_text("abcd")}},
      {"/sixteen", sixteen},
      {"/big", {OscValue::from_text(std::string(8192 - 12 - 1, 'x'))}},
  };
  // Drain further knocks that may still arrive.
  while (oscdump.read_line(200ms)) {
  }
  // Each line is read before the next message goes out, so every answer belongs to its own
  // message. A knock left over from before would shift all the pairs by one.
  for (const auto& [address, arguments] : messages) {
    const std::string bytes = osc_encode(address, arguments);
    ASSERT_LE(bytes.size(), max_osc_message_bytes);
    ASSERT_TRUE(send_datagram(*socket, bytes, dump).ok());
    // Allows more time than the knocks got, because a message here is sent only once and a missing
    // line fails the test.
    const auto line = oscdump.read_line(5s);
    ASSERT_TRUE(line.has_value()) << address;
    EXPECT_EQ(without_time_stamp(*line), oscdump_line(address, arguments)) << address;
  }
}

}  // namespace
}  // namespace veltar
