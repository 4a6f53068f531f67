/*
 * Runs the update checker against a fake server that answers under the real download host name,
 * with a clock moved by hand, and compares the statuses and Dutch error texts that come back.
 * Every check builds a new UpdateChecker over the fixture's clock, cache and reach, so what one
 * check passes on to the next lies in the cache. A test calls use_server before its first check,
 * sets the server's answer, checks, and then counts the logged requests. That count tells an
 * answer from the cache apart from a fetched one.
 */
#include "network/src/updates/update_check.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/peers/fake_update_server.h"
#include "tests/support/scoped_environment.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using std::chrono::seconds;
using testing::FakeUpdateAnswer;
using testing::FakeUpdateServer;

const std::string host(build::download_host);
constexpr const char* no_connection = "Geen verbinding met de updateserver. Probeer het later opnieuw.";
constexpr const char* unavailable = "Updateserver tijdelijk niet beschikbaar. Probeer het later opnieuw.";

// The default 0.1.25 is one step above the 0.1.24 that check() reports as installed, so it yields
// "available", while feed("0.1.24") yields "current". The digest only needs the right form, since
// no file is fetched in these tests.
std::string feed(const std::string& version = "0.1.25") {
  return R"({"schema":1,"releases":[{"app":"recorder","platform":"windows","version":")" + version +
         R"(","url":"https://)" + host + "/downloads/VeltarRecorder-" + version + R"(.exe","size":1048576,"sha256":")" +
         std::string(64, 'a') + R"("}]})";
}

// The size must be at least the length of the text: the subtraction is unsigned and would wrap to
// a huge count. Trailing spaces are JSON white space, so the padded feed still parses.
std::string padded(std::string text, std::size_t size) {
  text.append(size - text.size(), ' ');
  return text;
}

// "status:<status>" for an UpdateCheck, else the error text.
std::string outcome_of(const Result<Json>& answer) {
  if (!answer) return answer.error();
  return "status:" + answer->at("status").get<std::string>();
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.unset("APPDATA");  // no internet bridge: the site is reached directly
    // The direct path honours proxies from the environment; none may lie between the test and its site.
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) environment.unset(proxy);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_TRUE(server.start());
  }

  // A forced check goes to the server even when the cache holds a fresh entry; an unforced one may
  // be answered from the cache.
  Result<Json> check(bool force = false, const char* platform = "windows") {
    return UpdateChecker(clock, cache, reach).check("recorder", platform, "0.1.24", force);
  }

  testing::ScopedEnvironment environment;
  ManualClock clock;
  UpdateCache cache;
  FakeUpdateServer server{host};
  HttpsReach reach;

  // Takes the whole reach anew, so a second call also undoes what a test changed in it, such as
  // emptied authorities.
  void use_server() { reach = server.reach(); }
};

TEST_F(UpdateCheckTest, AsksForTheFeedOnTheRealNameWithOnlyItsAcceptHeader) {
  use_server();
  server.set_answer({.body = feed()});
  EXPECT_EQ(outcome_of(check()), "status:available");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].server_name, host);
  // The head is compared as a whole, so any further header would fail the test.
  EXPECT_EQ(requests[0].head, "GET /downloads/updates.json HTTP/1.1\r\nHost: " + host + "\r\nAccept: application/json");
}

TEST_F(UpdateCheckTest, ThisBuildAsksAsItsOwnPlatformAndIsSentToTheOverview) {
  use_server();
  server.set_answer({.body = feed()});
  const auto answer =
      UpdateChecker(clock, cache, reach).check(update_app_id, update_platform, build::app_version, false);
  ASSERT_TRUE(answer) << answer.error();
  // Whole objects are compared, so a member too many or too few fails as well. The feed lists only
  // a Windows recorder.
  EXPECT_EQ(*answer, Json({{"current", build::app_version},
                           {"fallback", "https://" + host + "/apps/downloads/"},
                           {"message", "Download voor dit apparaat bekijken"},
                           {"status", "unsupported"}}));
}

struct AnswerCase {
  const char* name;
  FakeUpdateAnswer answer;
  std::string outcome;
};

TEST_F(UpdateCheckTest, EachAnswerGivesItsOutcomeAfterOneRequest) {
  use_server();
  // Padding changes nothing but the length, so the pair 65536 and 65537 pins the size limit to the
  // byte. The 302 and 503 cases carry a valid feed, which shows that the status alone makes them
  // fail.
  const AnswerCase cases[] = {
      {"good feed", {.body = feed()}, "status:available"},
      {"feed of 65536 bytes", {.body = padded(feed(), 65536)}, "status:available"},
      {"feed of 65537 bytes", {.body = padded(feed(), 65537)}, "Updateoverzicht te groot"},
      {"302 not followed", {.status = 302, .body = feed(), .location = "/downloads/other.json"}, unavailable},
      {"301 not followed", {.status = 301, .location = "https://" + host + "/downloads/other.json"}, unavailable},
      {"503", {.status = 503, .body = feed()}, unavailable},
      {"body cut short", {.body = feed(), .missing_bytes = 10}, "Updateoverzicht niet volledig ontvangen"},
      {"empty body", {.body = ""}, "Updateoverzicht niet herkend"},
      {"JSON and more", {.body = feed() + "x"}, "Updateoverzicht niet herkend"},
      {"JSON amid white space", {.body = "\r\n " + feed() + "\n"}, "status:available"},
      {"feed refused", {.body = R"({"schema":2,"releases":[]})"}, "Het updateoverzicht wordt nog niet ondersteund"},
  };
  for (const auto& c : cases) {
    server.clear_log();
    server.set_answer(c.answer);
    // The clock stands still between cases, so an unforced check would get the previous case's
    // outcome from the cache.
    EXPECT_EQ(outcome_of(check(true)), c.outcome) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
  }
}

TEST_F(UpdateCheckTest, NoConnectionWhenTheSiteIsAwayOrNotTrusted) {
  // Without the test's authority the system's trusted ones refuse the site.
  use_server();
  reach.trusted_ca_pem.clear();
  server.set_answer({.body = feed()});
  EXPECT_EQ(outcome_of(check(true)), no_connection);

  use_server();
  server.stop();
  // Forced, because the failure kept from the first half has the same text and would hide whether
  // the stopped server was tried at all.
  EXPECT_EQ(outcome_of(check(true)), no_connection);
}

TEST_F(UpdateCheckTest, AFailureIsKeptForTenMinutes) {
  use_server();
  server.set_answer({.status = 503});
  EXPECT_EQ(outcome_of(check()), unavailable);
  server.set_answer({.body = feed()});
  // At 599 seconds the kept failure still wins over the good feed now on offer; at exactly 600 the
  // entry has expired.
  clock.advance(seconds(599));
  EXPECT_EQ(outcome_of(check()), unavailable);
  EXPECT_EQ(server.requests().size(), 1u);
  clock.advance(seconds(1));
  EXPECT_EQ(outcome_of(check()), "status:available");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateCheckTest, AGoodAnswerIsKeptForSixHours) {
  use_server();
  server.set_answer({.body = feed()});
  EXPECT_EQ(outcome_of(check()), "status:available");
  // The new feed offers the installed version, so the status shows which answer was used:
  // "available" is the old one, "current" the new one.
  server.set_answer({.body = feed("0.1.24")});
  // Six hours are 21600 seconds, so this is the last second in which the entry counts.
  clock.advance(seconds(21599));
  EXPECT_EQ(outcome_of(check()), "status:available");
  EXPECT_EQ(server.requests().size(), 1u);
  clock.advance(seconds(1));
  EXPECT_EQ(outcome_of(check()), "status:current");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateCheckTest, AForcedCheckAlwaysAsksAndRenewsTheEntry) {
  use_server();
  server.set_answer({.body = feed()});
  EXPECT_EQ(outcome_of(check()), "status:available");
  server.set_answer({.status = 503});
  EXPECT_EQ(outcome_of(check(true)), unavailable);
  // The failure has replaced the good answer in the cache, and it is returned without a third
  // request.
  EXPECT_EQ(outcome_of(check()), unavailable);
  EXPECT_EQ(server.requests().size(), 2u);
  // The answer from the cache does not renew the entry's age.
  clock.advance(seconds(600));
  server.set_answer({.body = feed()});
  EXPECT_EQ(outcome_of(check()), "status:available");
  // A good entry would have lasted six hours, so this third request shows that the forced failure
  // also brought its own ten minutes.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(UpdateCheckTest, TheLatestVersionIsTheLastCheckedRelease) {
  use_server();
  const std::string key = update_cache_key("recorder", "windows", "0.1.24");
  EXPECT_EQ(cache.latest_version_without_waiting(key), std::nullopt);
  server.set_answer({.body = feed()});
  EXPECT_EQ(outcome_of(check(true, "linux")), "status:unsupported");
  // An "unsupported" answer names no release, so there is no version to report.
  EXPECT_EQ(cache.latest_version_without_waiting(update_cache_key("recorder", "linux", "0.1.24")), std::nullopt);
  server.set_answer({.body = feed("0.1.24")});
  EXPECT_EQ(outcome_of(check(true)), "status:current");
  clock.advance(seconds(86400));
  // A day is well past the six hours, yet the version is still given: this lookup does not mind
  // the entry's age.
  EXPECT_EQ(cache.latest_version_without_waiting(key), "0.1.24");
  server.set_answer({.status = 503});
  EXPECT_EQ(outcome_of(check(true)), unavailable);
  // The failure took the place of the entry that held the version.
  EXPECT_EQ(cache.latest_version_without_waiting(key), std::nullopt);
}

}  // namespace
}  // namespace veltar
