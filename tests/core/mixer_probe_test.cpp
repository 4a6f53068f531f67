/*
 * Tests the search for consoles: /xinfo is sent three times, to one address or as a broadcast, and
 * the answers are gathered into a list with one entry per host. FakeMixers on loopback addresses
 * play the consoles, and the stop flag is owned by the test. An answer that does not fit is
 * skipped without ending the search, and so is a failed receive, but a failed send ends it with an
 * error. Tests that broadcast are skipped outside the sealed network namespace.
 */
#include "core/src/usb_osc/mixer_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/system_error.h"
#include "core/src/usb_osc/mixer_info.h"
#include "core/src/usb_osc/mixer_opening.h"
#include "tests/peers/fake_mixer.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixer;
using testing::FakeMixerIdentity;
using testing::FakeMixerOptions;

// Fills in the last byte of 127.0.0.x: host(2) is 0x7F000002, or 127.0.0.2.
constexpr std::uint32_t host(std::uint8_t last) { return 0x7F000000u | last; }

// A broadcast leaves this machine unless the test runs in the sealed
// network namespace, where 255.255.255.255 is routed to loopback.
bool sealed() {
  // getenv gives null for an unset variable, which must be ruled out before the view is made.
  const char* flag = std::getenv("VELTAR_SEALED");
  return flag != nullptr && std::string_view(flag) == "1";
}

std::vector<std::string> hosts_of(const std::vector<Json>& mixers) {
  std::vector<std::string> hosts;
  // An entry without a host throws here and fails the test.
  for (const auto& mixer : mixers) hosts.push_back(mixer.at("host").get<std::string>());
  return hosts;
}

// Fakes that share one port, each answering from its own address and
// hearing the broadcast on the wildcard address.
std::vector<std::unique_ptr<FakeMixer>> consoles_on_one_port(const std::vector<std::uint32_t>& addresses) {
  std::vector<std::unique_ptr<FakeMixer>> consoles;
  // Zero lets the system pick a port for the first fake. The others then get that same port, as
  // one broadcast reaches only one port.
  std::uint16_t port = 0;
  for (const auto address : addresses) {
    FakeMixerOptions options;
    options.address = address;
    options.port = port;
    options.hear_broadcasts = true;
    options.state.identity = {"Mixer " + ipv4_address_text(address), "X32", "4.06"};
    consoles.push_back(std::make_unique<FakeMixer>(options));
    port = consoles.back()->endpoint().port;
  }
  return consoles;
}

TEST(ProbeMixers, DoesNothingWhenAlreadyStopped) {
  FakeMixer mixer;
  // Set before the call, so not even the first question may go out. The result is still a success,
  // with an empty list.
  const std::atomic<bool> stop{true};
  const auto found = probe_mixers(mixer.endpoint(), stop);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
  // Waits 200 ms for a datagram that must not come, as an immediate look could miss a late one.
  EXPECT_FALSE(mixer.wait_for_datagrams(1, 200ms));
}

TEST(ProbeMixers, AsksThreeTimesAndListsAHostOnce) {
  FakeMixerOptions options;
  options.address = host(2);
  options.state.identity = {"FOH", "X32C", "4.06"};
  FakeMixer mixer(options);
  const std::atomic<bool> stop{false};
  const auto found = probe_mixers(mixer.endpoint(), stop);
  ASSERT_TRUE(found.ok()) << found.error();
  // The fake answered more than once, yet the host is listed a single time.
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front(), build_mixer_info("X32C", "FOH", "127.0.0.2", "4.06"));
  const auto log = mixer.received();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& datagram : log) EXPECT_EQ(datagram.bytes, osc_encode("/xinfo", {}));
  // Only a lower bound is checked, so a slow machine cannot fail this by sending late.
  EXPECT_GE(log[1].at - log[0].at, 400ms);
  EXPECT_GE(log[2].at - log[1].at, 400ms);
}

// The parameter is the number of consoles.
class ProbeMixersByBroadcast : public ::testing::TestWithParam<int> {};

TEST_P(ProbeMixersByBroadcast, ListsEachConsoleInTheOrderOfItsFirstAnswer) {
  if (!sealed()) GTEST_SKIP() << "broadcasts are tested only inside scripts/sealed.sh";
  std::vector<std::uint32_t> addresses;
  for (int i = 0; i < GetParam(); ++i) addresses.push_back(host(static_cast<std::uint8_t>(2 + i)));
  auto consoles = consoles_on_one_port(addresses);
  // The n-th console first answers the n-th broadcast, which fixes the order.
  for (std::size_t i = 1; i < consoles.size(); ++i) consoles[i]->drop_questions("/xinfo", static_cast<int>(i));
  const std::atomic<bool> stop{false};
  const auto found = probe_mixers({ipv4_broadcast, consoles.front()->endpoint().port}, stop);
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<std::string> expected;
  for (const auto address : addresses) expected.push_back(ipv4_address_text(address));
  EXPECT_EQ(hosts_of(*found), expected);
  EXPECT_EQ(found->back().at("name"), "Mixer " + expected.back());
  for (const auto& console : consoles) {
    // Dropped questions count too, so each console has heard all three broadcasts.
    EXPECT_EQ(console->questions("/xinfo"), 3);
    EXPECT_TRUE(console->received().front().heard_as_broadcast);
  }
}

// Three is the most this ordering allows: a fourth console would have to miss all three broadcasts
// and would not be listed.
INSTANTIATE_TEST_SUITE_P(Consoles, ProbeMixersByBroadcast, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "_consoles"; });

TEST(ProbeMixers, ListsAHostAnsweringTwiceOnce) {
  if (!sealed()) GTEST_SKIP() << "broadcasts are tested only inside scripts/sealed.sh";
  // Two listeners on the wildcard address both answer from 127.0.0.1.
  auto consoles = consoles_on_one_port({ipv4_any, ipv4_any});
  const std::atomic<bool> stop{false};
  const auto found = probe_mixers({ipv4_broadcast, consoles.front()->endpoint().port}, stop);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(hosts_of(*found), std::vector<std::string>{"127.0.0.1"});
  // Two listeners times three broadcasts makes six questions, but the answers share one host and
  // give one entry.
  EXPECT_EQ(consoles[0]->questions("/xinfo") + consoles[1]->questions("/xinfo"), 6);
}

TEST(ProbeMixers, AsksSeveralConsolesByAddress) {
  // Both share a port, so finding just one shows that the address alone picks the console.
  auto consoles = consoles_on_one_port({host(2), host(3)});
  const std::atomic<bool> stop{false};
  for (const auto& console : consoles) {
    const auto found = probe_mixers(console->endpoint(), stop);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(hosts_of(*found), std::vector<std::string>{ipv4_address_text(console->endpoint().address)});
  }
}

struct SkippedAnswer {
  const char* name;
  // Runs before the probe and makes the fake answer in a way that must not be listed.
  std::function<void(FakeMixer&)> setup;
};

class ProbeMixersSkips : public ::testing::TestWithParam<SkippedAnswer> {};

TEST_P(ProbeMixersSkips, AnswersThatAreNotAConsoleOfTheFamily) {
  FakeMixerOptions options;
  options.address = host(2);
  FakeMixer mixer(options);
  GetParam().setup(mixer);
  const std::atomic<bool> stop{false};
  const auto found = probe_mixers(mixer.endpoint(), stop);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty());
  // Unusable answers do not cut the search short: the three questions are still sent.
  EXPECT_EQ(mixer.questions("/xinfo"), 3);
}

// Each case spoils one thing and leaves the rest right: the model, the sender's port, the sender's
// address, the type of the fourth value, or the reply address.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeMixersSkips,
    ::testing::Values(SkippedAnswer{"other_model",
                                    [](FakeMixer& m) {
                                      m.set_identity({"FOH", "X99", "4.06"});
                                    }},
                      SkippedAnswer{"from_another_port", [](FakeMixer& m) { m.answer_from_other_port(); }},
                      SkippedAnswer{"from_another_host_on_the_port",
                                    [](FakeMixer& m) {
                                      // The port is right here, so only a comparison of the
                                      // sender's address can reject the answer.
                                      m.answer_from({host(3), m.endpoint().port});
                                    }},
                      SkippedAnswer{"not_four_texts",
                                    [](FakeMixer& m) {
                                      m.add_handler([](const OscMessage&, auto&, std::vector<OscMessage>& replies) {
                                        replies.push_back(
                                            {"/xinfo",
                                             {OscValue::from_text("127.0.0.2"), OscValue::from_text("FOH"),
                                              OscValue::from_text("X32"), OscValue::from_int(4)}});
                                        return true;
                                      });
                                    }},
                      SkippedAnswer{"other_address",
                                    [](FakeMixer& m) {
                                      m.add_handler([](const OscMessage&, auto&, std::vector<OscMessage>& replies) {
                                        replies.push_back(
                                            {"/info",
                                             {OscValue::from_text("127.0.0.2"), OscValue::from_text("FOH"),
                                              OscValue::from_text("X32"), OscValue::from_text("4.06")}});
                                        return true;
                                      });
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The search looks at the model and not at the firmware, so an old console does show up in the
// list. The refusal, with its reason, comes when it is opened.
TEST(ProbeMixers, ListsAnOldConsoleThatCannotThenBeOpened) {
  FakeMixerOptions options;
  options.state.identity = {"Stage", "X32RACK", "1.9"};
  FakeMixer mixer(options);
  const std::atomic<bool> stop{false};
  const auto found = probe_mixers(mixer.endpoint(), stop);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().at("firmware"), "1.9");
  const auto link = open_mixer_link(mixer.endpoint());
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error(), "X32-firmware 1.14 of hoger vereist");
}

TEST(ProbeMixers, StopsWhenToldAndSendsNoMore) {
  std::atomic<bool> stop{false};
  FakeMixerOptions options;
  // The first question itself sets the flag, so the search is stopped while it is already under
  // way.
  options.on_datagram = [&stop](const auto&) { stop = true; };
  FakeMixer mixer(options);
  const auto found = probe_mixers(mixer.endpoint(), stop);
  // Being stopped halfway is a success, not an error.
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(mixer.wait_for_datagrams(2, 700ms));
  EXPECT_EQ(mixer.questions("/xinfo"), 1);
}

TEST(ProbeMixers, AReceiveThatFailsAtOnceIsWaitedOutNotSpun) {
  FakeMixer mixer;
  const std::atomic<bool> stop{false};
  int receives = 0;
  // Stands in for the socket's receive and returns at once, without using the time it was given.
  // The probe must then wait out the slice itself, or it would spin through the whole window.
  const auto fails_at_once = [&receives](const UdpSocket&, std::span<char>, SteadyTime) {
    ++receives;
    return ReceiveResult{ReceiveResult::Kind::Failed, {}, "Connection refused"};
  };
  const auto found = probe_mixers_with(mixer.endpoint(), stop, fails_at_once);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty());
  // One receive per slice of the window at most.
  EXPECT_LE(receives, probe_window / probe_receive_wait + 1);
  // A second receive shows that the search went on after the first failure.
  EXPECT_GE(receives, 2);
  EXPECT_EQ(mixer.questions("/xinfo"), 3);
}

TEST(ProbeMixers, GivesTheSystemsTextWhenItCannotSend) {
  const std::atomic<bool> stop{false};
  // No fake is needed, because the send itself fails.
  const auto found = probe_mixers({ipv4_loopback, 0}, stop);  // port 0 is refused by the system
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), system_error_text(EINVAL));
}

}  // namespace
}  // namespace veltar
