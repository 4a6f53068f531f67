/*
 * Tests the request and reply exchange with a console over UDP: sending, waiting, asking again and
 * choosing which datagram counts as the answer. Each network test points a bare link at a
 * FakeMixer, makes the fake drop, delay, misdirect or precede its answers, and then checks both
 * the result and how many questions arrived. That count shows whether a retry was spent, which the
 * result alone would hide. The last test feeds reply_answers directly, without a socket.
 */
#include "core/src/usb_osc/mixer_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "base/system_error.h"
#include "core/src/usb_osc/codec/osc_codec.h"
#include "tests/peers/fake_mixer.h"

namespace veltar {
namespace {

using testing::bare_link_to;
using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::FakeMixerState;

// Shared by the tests where /xinfo goes unanswered. The address and the number of attempts are
// part of the text.
const std::string no_answer_to_xinfo =
    "Geen antwoord van de X32 op /xinfo na 3 leespogingen. Controleer de verbinding met de mixer";

// Where the fake can reach the link's own socket.
Ipv4Endpoint link_address(const MixerLink& link) { return {ipv4_loopback, local_endpoint(link.socket)->port}; }

// googletest builds a new fixture for each test, so the question counts start at zero. The mixer
// must be declared before the link, because the link is made from it.
class MixerLinkTest : public ::testing::Test {
 protected:
  FakeMixer mixer;
  MixerLink link = bare_link_to(mixer);
};

TEST_F(MixerLinkTest, SocketIsNonBlockingAndClosedOnExec) {
  // Close-on-exec is a descriptor flag and non-blocking a file status flag, hence the two
  // different fcntl reads.
  EXPECT_NE(fcntl(link.socket.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(link.socket.descriptor(), F_GETFL) & O_NONBLOCK, 0);
  // The socket is bound to the wildcard address, which is no destination; link_address therefore
  // pairs its port with loopback.
  EXPECT_EQ(local_endpoint(link.socket)->address, ipv4_any);
  EXPECT_TRUE(link.info.is_null());
  EXPECT_TRUE(link.identity.empty());
  EXPECT_FALSE(link.producer_confirmed);
}

TEST_F(MixerLinkTest, TakesTheMatchingReplyAtTheFirstAttempt) {
  const auto value = query_mixer_value(link, "/-stat/usbmounted");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, OscValue::from_int(1));
  EXPECT_EQ(mixer.questions("/-stat/usbmounted"), 1);
}

TEST_F(MixerLinkTest, AnAnswerToTheThirdSendStillCounts) {
  // The first two questions are dropped, so the third is the last that can succeed. Dropped ones
  // are counted too, which makes the count 3.
  mixer.drop_questions("/-stat/tape/state", 2);
  const auto value = query_mixer_value(link, "/-stat/tape/state");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, OscValue::from_int(0));
  EXPECT_EQ(mixer.questions("/-stat/tape/state"), 3);
}

TEST_F(MixerLinkTest, GivesUpAfterThreeAttempts) {
  mixer.set_silent(true);
  const auto reply = osc_request(link, "/xinfo");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), no_answer_to_xinfo);
  EXPECT_EQ(mixer.questions("/xinfo"), 3);
  // The link stays usable.
  mixer.set_silent(false);
  EXPECT_TRUE(osc_request(link, "/xinfo").ok());
}

TEST_F(MixerLinkTest, ASendFailureEndsTheRequestAtOnceWithTheSystemsText) {
  link.mixer.port = 0;  // the system refuses to send there
  const auto reply = osc_request(link, "/xinfo");
  ASSERT_FALSE(reply.ok());
  // The system's own text, not the one about a missing answer, so a local failure stays distinct
  // from a silent mixer.
  EXPECT_EQ(reply.error(), system_error_text(EINVAL));
}

TEST_F(MixerLinkTest, NodeQuestionTakesTheConsoleAndTheSlashForm) {
  for (const char* reply_address : {"node", "/node"}) {
    SCOPED_TRACE(reply_address);
    mixer.answer_node_as(reply_address);
    // The question names the node without a leading slash and the answer has one. The text is
    // returned as received, with its slash and final line feed.
    const auto reply = osc_request(link, "/node", {OscValue::from_text("config/routing/IN")});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply,
              std::vector<OscValue>{OscValue::from_text("/config/routing/IN AN1-8 AN9-16 AN17-24 AN25-32 AUX1-4\n")});
  }
}

TEST_F(MixerLinkTest, QueryNeedsExactlyOneValue) {
  // None and two are the nearest counts on either side of the one value allowed. The address
  // matches, so the reply is taken and then refused as invalid instead of being waited out.
  for (const std::size_t count : {0u, 2u}) {
    SCOPED_TRACE(count);
    FakeMixer odd;
    odd.add_handler([count](const OscMessage& message, auto&, std::vector<OscMessage>& replies) {
      replies.push_back({message.address, std::vector<OscValue>(count, OscValue::from_int(1))});
      return true;
    });
    const auto value = query_mixer_value(bare_link_to(odd), "/-stat/usbmounted");
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error(), "X32: ongeldig antwoord op /-stat/usbmounted");
  }
}

// The fake's simulated round trip delays its answers without losing them.
TEST(FakeMixerAnswerDelay, TheAnswerStillArrivesAtTheFirstAttempt) {
  FakeMixerOptions options;
  // Must stay below the link's reply wait, or the question would be sent again and the count below
  // would be 2.
  options.answer_delay = std::chrono::milliseconds(20);
  FakeMixer slow(options);
  auto link = bare_link_to(slow);
  const auto value = query_mixer_value(link, "/-stat/usbmounted");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, OscValue::from_int(1));
  EXPECT_EQ(slow.questions("/-stat/usbmounted"), 1);
}

TEST_F(MixerLinkTest, SeveralValuesReadTogetherComeInTheirOrderAndOnlyTheMissingAreAskedAgain) {
  // Only the state loses its first two questions, so the counts must be 1, 3 and 1. Asking for the
  // whole list again each round would give 3 for all of them.
  mixer.drop_questions("/-stat/tape/state", 2);
  const auto values = query_mixer_values(link, {"/-stat/tape/file", "/-stat/tape/state", "/-stat/usbmounted"});
  ASSERT_TRUE(values.ok()) << values.error();
  // The state is answered last but stays in second place. The extra parentheses keep the macro
  // from splitting the list at its commas.
  EXPECT_EQ(*values, (std::vector<OscValue>{OscValue::from_text(""), OscValue::from_int(0), OscValue::from_int(1)}));
  EXPECT_EQ(mixer.questions("/-stat/tape/file"), 1);
  EXPECT_EQ(mixer.questions("/-stat/tape/state"), 3);
  EXPECT_EQ(mixer.questions("/-stat/usbmounted"), 1);
}

TEST_F(MixerLinkTest, SeveralValuesFailAsTheFirstFailingReadWould) {
  // Three dropped questions use up the attempts. The other address does answer, but one failed
  // read fails the whole call.
  mixer.drop_questions("/-stat/tape/state", 3);
  EXPECT_EQ(query_mixer_values(link, {"/-stat/usbmounted", "/-stat/tape/state"}).error(),
            "Geen antwoord van de X32 op /-stat/tape/state na 3 leespogingen. Controleer de verbinding met de mixer");
  mixer.add_handler([](const OscMessage& message, FakeMixerState&, std::vector<OscMessage>& replies) {
    // Returning false leaves the message to the fake's normal answer, so usbmounted still works.
    if (message.address != "/-stat/tape/etime") return false;
    replies.push_back({"/-stat/tape/etime", {OscValue::from_int(1), OscValue::from_int(2)}});
    return true;
  });
  EXPECT_EQ(query_mixer_values(link, {"/-stat/usbmounted", "/-stat/tape/etime"}).error(),
            "X32: ongeldig antwoord op /-stat/tape/etime");
}

struct StraySender {
  const char* name;
  bool other_host;  // else another port of the mixer's address
  bool also_own;    // the right answer follows the stray one
};

// Derives from TestWithParam and not from MixerLinkTest, so each case starts its own mixer in the
// body.
class MixerLinkStraySenders : public ::testing::TestWithParam<StraySender> {};

TEST_P(MixerLinkStraySenders, OnlyTheMixersAddressAndPortCount) {
  const auto& c = GetParam();
  FakeMixer mixer;
  if (c.other_host) {
    mixer.answer_from({0x7F000009, 0}, c.also_own);
  } else {
    mixer.answer_from_other_port(c.also_own);
  }
  const auto reply = osc_request(bare_link_to(mixer), "/xinfo");
  if (c.also_own) {
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The stray answer was passed over within the same wait: it cost no attempt.
    EXPECT_EQ(mixer.questions("/xinfo"), 1);
  } else {
    ASSERT_FALSE(reply.ok());
    // A stray answer alone counts as silence, down to the same error and the same three questions.
    EXPECT_EQ(reply.error(), no_answer_to_xinfo);
    EXPECT_EQ(mixer.questions("/xinfo"), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Senders, MixerLinkStraySenders,
                         ::testing::Values(StraySender{"other_port", false, false},
                                           StraySender{"other_host", true, false},
                                           StraySender{"other_port_then_mixer", false, true},
                                           StraySender{"other_host_then_mixer", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PrecedingDatagram {
  const char* name;
  // Sent just before the real answer, so the link meets these bytes first.
  std::string bytes;
};

class MixerLinkSkipsDatagrams : public ::testing::TestWithParam<PrecedingDatagram> {};

TEST_P(MixerLinkSkipsDatagrams, AndTakesTheMatchingReplyAfterIt) {
  FakeMixer mixer;
  // A recognisable file name, so that the empty default or the x's of a preceding datagram cannot
  // pass for it.
  mixer.set("/-stat/tape/file", OscValue::from_text("R_20260101-200000.wav"));
  mixer.precede_answers_with(GetParam().bytes);
  const auto value = query_mixer_value(bare_link_to(mixer), "/-stat/tape/file");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, OscValue::from_text("R_20260101-200000.wav"));
  EXPECT_EQ(mixer.questions("/-stat/tape/file"), 1);
}

std::string oversized_reply() {
  // The right address and a valid shape, but longer than any message may be.
  return osc_encode("/-stat/tape/file", {OscValue::from_text(std::string(9000, 'x'))});
}

// The last case is worked out to the byte. The address takes 16 characters padded to 20, the type
// tag 4, and the text 8167 plus its zero 8168, together 8192. The added x makes 8193. Cut off at
// 8192 it would be a valid answer to this very question, so the excess has to be noticed and the
// datagram dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, MixerLinkSkipsDatagrams,
    ::testing::Values(
        PrecedingDatagram{"answer_for_another_address", osc_encode("/-stat/tape/etime", {OscValue::from_int(5)})},
        PrecedingDatagram{"console_node_answer", osc_encode("node", {OscValue::from_text("x")})},
        PrecedingDatagram{"not_osc", "hello"}, PrecedingDatagram{"too_long", oversized_reply()},
        PrecedingDatagram{"exactly_one_byte_too_long",
                          osc_encode("/-stat/tape/file", {OscValue::from_text(std::string(8167, 'x'))}) + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stale answers have the right sender and address, so they can be told from a new one only by
// being read away before the question is sent. The limit keeps a flood from holding up the send.
TEST_F(MixerLinkTest, DrainsUpTo64WaitingDatagramsBeforeEachSend) {
  // Stale answers for the same address, as if from an earlier question.
  const std::string stale = osc_encode("/-stat/tape/state", {OscValue::from_int(4)});
  for (int i = 0; i < 64; ++i) mixer.push(stale, link_address(link));
  auto value = query_mixer_value(link, "/-stat/tape/state");
  ASSERT_TRUE(value.ok()) << value.error();
  // The fake's real state is 0 and the stale one 4, so 0 shows that none of the 64 was left.
  EXPECT_EQ(*value, OscValue::from_int(0));

  // A 65th stays behind, and then passes for the answer.
  for (int i = 0; i < 65; ++i) mixer.push(stale, link_address(link));
  value = query_mixer_value(link, "/-stat/tape/state");
  ASSERT_TRUE(value.ok()) << value.error();
  // Draining takes 64 of the 65, and the one left is read before the real answer.
  EXPECT_EQ(*value, OscValue::from_int(4));
}

struct ReplyCase {
  const char* request;
  std::vector<OscValue> arguments;
  OscMessage reply;
  bool answers;
};

OscValue text(const char* value) { return OscValue::from_text(value); }

TEST(ReplyAnswers, MatchesTheAddressAndTheNodeAsked) {
  // The same node in the two spellings a caller may use; the leading slash does not count on
  // either side.
  const std::vector<OscValue> in{text("config/routing/IN")};
  const std::vector<OscValue> slash_in{text("/config/routing/IN")};
  // A question to /node takes an answer from node or /node, but one to node does not take /node,
  // and case counts. The answer must then start with the node asked for: "AN1-8 AN9-16" names none
  // and is passed over. An answer without a text still matches, so that the caller can refuse it
  // at once instead of waiting for a time-out.
  const ReplyCase cases[] = {
      {"/xinfo", {}, {"/xinfo", {}}, true},
      {"/xinfo", {}, {"/xinfo/", {}}, false},
      {"/xinfo", {}, {"node", {}}, false},
      {"/-stat/tape/state", {}, {"node", {}}, false},
      {"node", {}, {"/node", {}}, false},
      {"/Node", {}, {"node", {}}, false},
      {"/node", in, {"node", {text("/config/routing/IN AN1-8\n")}}, true},
      {"/node", in, {"/node", {text("/config/routing/IN AN1-8\n")}}, true},
      {"/node", in, {"node", {text("config/routing/IN AN1-8")}}, true},
      {"/node", slash_in, {"node", {text("config/routing/IN AN1-8")}}, true},
      {"/node", slash_in, {"node", {text("/config/routing/IN AN1-8")}}, true},
      {"/node", in, {"node", {text("/config/routing/PLAY AN1-8\n")}}, false},
      {"/node", {text("config/routing/PLAY")}, {"node", {text("/config/routing/IN AN1-8\n")}}, false},
      {"/node", in, {"node", {text("AN1-8 AN9-16")}}, false},
      {"/node", in, {"node", {text("")}}, false},
      {"/node", in, {"/xinfo", {text("/config/routing/IN AN1-8")}}, false},
      // Any other shape is the caller's to refuse.
      {"/node", in, {"node", {OscValue::from_int(0)}}, true},
      {"/node", in, {"node", {}}, true},
  };
  for (const auto& c : cases) {
    // These two texts only serve the failure message. The checks before as_text keep it away from
    // a missing argument and from the integer reply.
    const std::string asked = c.arguments.empty() ? "" : c.arguments[0].as_text();
    const std::string answered =
        c.reply.arguments.empty() || !c.reply.arguments[0].is_text() ? std::string() : c.reply.arguments[0].as_text();
    EXPECT_EQ(reply_answers(c.request, c.arguments, c.reply), c.answers)
        << c.request << " " << asked << " <- " << c.reply.address << " " << answered;
  }
}

}  // namespace
}  // namespace veltar
