/*
 * Drives the REAPER HTTP client against a fake REAPER on a local port and checks both ends: the
 * result the caller gets and the requests the fake recorded. Time runs on two tracks. The client's
 * request limit is spent in real time, while acknowledgements and log times follow the manual
 * clock, so an hour can pass at once. A recurring rule is that one call sends one request, even
 * when the answer is late or broken, since a repeated command could be carried out twice.
 */
#include "core/src/reaper/reaper_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "core/src/reaper/reaper_messages.h"
#include "tests/peers/fake_reaper.h"
#include "tests/support/scoped_environment.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeReaper;
using testing::ReaperAnswerFault;
using testing::ReaperRoute;
using testing::StatusReplyFault;

class ReaperClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reaper.start().ok());
    // Slow answers only need to outlast the 0.8 s limit.
    reaper.set_answer_delay(1500ms);
  }

  // Builds a client with the engine's default time limit. EXPECT is used because ASSERT needs a
  // function that returns void.
  ReaperClient client() {
    auto built = build_reaper_client(EngineConfig{}.request_timeout);
    EXPECT_TRUE(built.ok());
    return std::move(*built);
  }

  // Declared before the fake, which is constructed with it and reads its time; the reverse order
  // would hand over a clock not yet constructed.
  ManualClock clock;
  FakeReaper reaper{clock};
};

// One answer of the fake and its outcome. The first fault concerns the HTTP answer, the second the
// reply inside a good one, so a case sets at most one of them.
struct StatusReadCase {
  const char* name;
  ReaperAnswerFault answer;
  StatusReplyFault reply;
  std::string error;  // empty: the status is read
};

// Takes the parameter through WithParamInterface because the base fixture already derives from
// ::testing::Test, and TestWithParam would bring in a second one.
class StatusReadTest : public ReaperClientTest, public ::testing::WithParamInterface<StatusReadCase> {};

TEST_P(StatusReadTest, GivesTheStatusOrTheTextForWhatWentWrong) {
  const auto& c = GetParam();
  reaper.set_answer_fault(c.answer);
  reaper.set_status_reply_fault(c.reply);
  auto reaper_client = client();
  const auto status = fetch_remote_status(reaper_client, reaper.base_address());
  if (c.error.empty()) {
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status_text(*status, "version"), "0.1.0");
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
  }
  // Never a second request, whatever happened to the first.
  EXPECT_EQ(reaper.requests().size(), 1u);
}

// The stage at which an answer fails decides the text. A 404, a timeout before the head or a
// closed connection counts as unreachable; a timeout in the body counts as unreadable. Size, UTF-8
// and the content of the reply have texts of their own. A redirect is not followed: its own body
// is read as the status, so the count of one request still holds.
INSTANTIATE_TEST_SUITE_P(
    Answers, StatusReadTest,
    ::testing::Values(
        StatusReadCase{"good", ReaperAnswerFault::none, StatusReplyFault::none, ""},
        StatusReadCase{"not_found", ReaperAnswerFault::not_found, StatusReplyFault::none, reaper_unreachable_text},
        StatusReadCase{"server_error", ReaperAnswerFault::server_error, StatusReplyFault::none,
                       reaper_unreachable_text},
        StatusReadCase{"redirect_read_not_followed", ReaperAnswerFault::redirect, StatusReplyFault::none, ""},
        StatusReadCase{"time_limit_before_head", ReaperAnswerFault::slow_head, StatusReplyFault::none,
                       reaper_unreachable_text},
        StatusReadCase{"time_limit_in_body", ReaperAnswerFault::slow_body, StatusReplyFault::none,
                       reaper_unreadable_text},
        StatusReadCase{"closed_without_answer", ReaperAnswerFault::close_silently, StatusReplyFault::none,
                       reaper_unreachable_text},
        StatusReadCase{"body_at_limit", ReaperAnswerFault::none, StatusReplyFault::body_at_limit, ""},
        StatusReadCase{"body_over_limit", ReaperAnswerFault::none, StatusReplyFault::body_over_limit,
                       reaper_too_large_text},
        StatusReadCase{"invalid_utf8", ReaperAnswerFault::none, StatusReplyFault::invalid_utf8, reaper_invalid_text},
        StatusReadCase{"missing_tabs", ReaperAnswerFault::none, StatusReplyFault::missing_tabs, script_missing_text},
        StatusReadCase{"empty_value", ReaperAnswerFault::none, StatusReplyFault::empty_value, script_no_status_text},
        StatusReadCase{"invalid_json", ReaperAnswerFault::none, StatusReplyFault::invalid_json, script_no_status_text},
        StatusReadCase{"wrong_version", ReaperAnswerFault::none, StatusReplyFault::wrong_version, script_version_text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaperClientTest, BodyAtTheLimitArrivesWhole) {
  // Exactly reaper_reply_limit bytes, so a limit test with >= in place of > would refuse it.
  // reaper_get hands back the raw reply without examining its content, which is why plain x
  // characters will do.
  const std::string body(reaper_reply_limit, 'x');
  reaper.set_raw_status_reply(body);
  auto reaper_client = client();
  const auto reply = reaper_get(reaper_client, reaper.base_address(), reaper_status_path);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, body);
}

TEST_F(ReaperClientTest, RefusedConnectionIsUnreachableAndTheSamePortWorksAgain) {
  // One client serves both attempts, so a failed connection must not leave it unusable.
  auto reaper_client = client();
  ASSERT_TRUE(reaper.set_listening(false).ok());
  const auto refused = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), reaper_unreachable_text);
  ASSERT_TRUE(reaper.set_listening(true).ok());
  EXPECT_TRUE(fetch_remote_status(reaper_client, reaper.base_address()).ok());
}

TEST_F(ReaperClientTest, ConnectThatNeverCompletesEndsAsUnreachable) {
  // A listener whose queue is full lets new connection attempts hang.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0, from the zeroed struct, lets the system choose a free one; getsockname below puts it
  // into address for the connections.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  // The listener never calls accept, so this connection keeps its place in the queue occupied.
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  auto reaper_client = client();
  const auto reply =
      reaper_get(reaper_client, reaper_base_address("127.0.0.1", ntohs(address.sin_port)), reaper_status_path);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), reaper_unreachable_text);
  ::close(filler);
  ::close(listener);
}

TEST_F(ReaperClientTest, PathGoesOutExactlyAsBuilt) {
  auto reaper_client = client();
  // Holds lower-case and mixed-case escapes, dot segments and an escaped slash. A client that
  // tidied its URLs would shorten /../ or rewrite %7e, and then the target below would differ.
  const std::string path = "SET/EXTSTATE/VELTAR/note/%2e%2E/../a/./b%7e~%25%2F";
  ASSERT_TRUE(reaper_get(reaper_client, reaper.base_address(), path).ok());
  ASSERT_EQ(reaper.requests().size(), 1u);
  EXPECT_EQ(reaper.requests()[0].method, "GET");
  // The client puts /_/ in front of the path it is given.
  EXPECT_EQ(reaper.requests()[0].target, "/_/" + path);
}

TEST_F(ReaperClientTest, OtherExtendedStateKeysAreKeptAndEscapedLikeTheWebInterface) {
  auto reaper_client = client();
  ASSERT_TRUE(reaper_get(reaper_client, reaper.base_address(), "SET/EXTSTATE/VELTAR/note/a%09b%5Cc%0Ad").ok());
  const auto reply = reaper_get(reaper_client, reaper.base_address(), "GET/EXTSTATE/VELTAR/note");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "EXTSTATE\tVELTAR\tnote\ta\\tb\\\\c\\nd\r\n");
}

TEST_F(ReaperClientTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  FakeReaper proxy;
  ASSERT_TRUE(proxy.start().ok());
  const std::string proxy_url = "http://" + proxy.base_address();
  testing::ScopedEnvironment environment;
  // Set before the client is built, so the test catches a client that reads them then as well as
  // one that reads them per request.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) environment.set(name, proxy_url);
  // A no_proxy entry from the surrounding environment could exempt the local address and hide a
  // client that does use the proxy.
  environment.unset("no_proxy");
  environment.unset("NO_PROXY");
  auto reaper_client = client();
  const auto status = fetch_remote_status(reaper_client, reaper.base_address());
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(reaper.count(ReaperRoute::status), 1u);
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(ReaperClientTest, CommandIsWrittenOnceAndAcknowledgedAfterTheDelay) {
  reaper.acknowledge_after(5s, "Geen project");
  auto reaper_client = client();
  Json command = reaper_command("prepare_night");
  complete_reaper_command(command, "client-1", 7, "session-1");
  ASSERT_TRUE(write_reaper_command(reaper_client, reaper.base_address(), command).ok());

  const auto commands = reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].json, command);
  EXPECT_EQ(commands[0].at, clock.now());

  auto before = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_TRUE(before.ok());
  // Not acknowledged yet: the manual clock has stood still since the write, so the status still
  // shows sequence 0.
  EXPECT_EQ(status_unsigned(*before, "seq"), 0u);
  clock.advance(5s);
  auto after = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(status_text(*after, "client"), "client-1");
  EXPECT_EQ(status_unsigned(*after, "seq"), 7u);
  EXPECT_EQ(status_text(*after, "last_error"), "Geen project");
  EXPECT_NE(status_number(*before, "controller_time"), status_number(*after, "controller_time"));
  EXPECT_EQ(reaper.count(ReaperRoute::command), 1u);
}

TEST_F(ReaperClientTest, CommandWhoseAnswerIsLateIsStillSentOnlyOnce) {
  // The fault applies to the command route alone, so the status read afterwards gets a prompt
  // answer.
  reaper.set_answer_fault(ReaperAnswerFault::slow_head, ReaperRoute::command);
  reaper.acknowledge_after(0s);
  auto reaper_client = client();
  Json command = reaper_command("song_stop");
  complete_reaper_command(command, "client-1", 8, "session-1");
  const auto written = write_reaper_command(reaper_client, reaper.base_address(), command);
  ASSERT_FALSE(written.ok());
  // A failed write therefore does not mean that the command was not carried out.
  EXPECT_EQ(written.error(), reaper_unreachable_text);
  // It arrived all the same, and its acknowledgement shows in the status.
  const auto status = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status_unsigned(*status, "seq"), 8u);
  EXPECT_EQ(reaper.count(ReaperRoute::command), 1u);
}

TEST_F(ReaperClientTest, NeverAcknowledgingLeavesTheStatusAsItWas) {
  // No value means no acknowledgement at all, so even an hour on the manual clock changes nothing.
  reaper.acknowledge_after(std::nullopt);
  auto reaper_client = client();
  Json command = reaper_command("close_night");
  complete_reaper_command(command, "client-1", 9, "session-1");
  ASSERT_TRUE(write_reaper_command(reaper_client, reaper.base_address(), command).ok());
  clock.advance(1h);
  const auto status = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status_text(*status, "client"), "");
  EXPECT_EQ(status_unsigned(*status, "seq"), 0u);
}

TEST_F(ReaperClientTest, HeartbeatIsRecorded) {
  auto reaper_client = client();
  const Json heartbeat = reaper_heartbeat("client-1", "session-1", "tick-1");
  ASSERT_TRUE(write_reaper_heartbeat(reaper_client, reaper.base_address(), heartbeat).ok());
  ASSERT_EQ(reaper.heartbeats().size(), 1u);
  EXPECT_EQ(reaper.heartbeats()[0].json, heartbeat);
}

TEST_F(ReaperClientTest, ScriptTextsWithEscapesArriveExactly) {
  // Quotes, backslashes, a tab, a line feed and a UTF-8 letter pass through JSON escaping and then
  // the web interface's escaping; both must be undone in reverse order to give this text again.
  const std::string text = "Zomer \"live\" C:\\takes\\ \ttab\nregel caf\xC3\xA9";
  reaper.set_status_field("last_error", text);
  auto reaper_client = client();
  const auto status = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status_text(*status, "last_error"), text);
}

TEST_F(ReaperClientTest, FrozenControllerTimeStaysTheSame) {
  reaper.freeze_controller_time(true);
  auto reaper_client = client();
  const auto first = fetch_remote_status(reaper_client, reaper.base_address());
  const auto second = fetch_remote_status(reaper_client, reaper.base_address());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(status_number(*first, "controller_time"), status_number(*second, "controller_time"));
}

TEST_F(ReaperClientTest, EveryRequestIsLoggedWithItsTime) {
  auto reaper_client = client();
  ASSERT_TRUE(fetch_remote_status(reaper_client, reaper.base_address()).ok());
  clock.advance(2s);
  ASSERT_TRUE(write_reaper_heartbeat(reaper_client, reaper.base_address(), reaper_heartbeat("c", "s", "t")).ok());
  const auto requests = reaper.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].route, ReaperRoute::status);
  EXPECT_EQ(requests[1].route, ReaperRoute::heartbeat);
  // Exact equality works because the fake stamps requests with the manual clock and not with real
  // time.
  EXPECT_EQ(requests[1].at - requests[0].at, 2s);
}

}  // namespace
}  // namespace veltar
