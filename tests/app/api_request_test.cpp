/*
 * Checks handle_api_request against an AppFixture, whose clock and app starter the tests control.
 * The tests cover which paths stamp the last activity, when switching following on starts the
 * other app, and how refusals reach the caller. Each test, and each case in a table, has its own
 * fixture, so none sees another's state.
 */
#include "app/src/page_commands/api_request.h"

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace veltar {
namespace {

using testing::AppFixture;

// Reads the stored flag under the state's mutex, so that a test can check the service itself and
// not just the answer.
bool following(const RecorderService& service) {
  std::lock_guard lock(service.state->mutex);
  return service.state->state.enabled;
}

TEST(ApiRequest, EveryPathButTheStatePollStampsTheActivityFirst) {
  // The match is exact: State with a capital is stamped like any other path, and so is the unknown
  // nope.
  const struct {
    const char* path;
    bool stamps;
  } cases[] = {{"state", false}, {"enable", true}, {"host", true}, {"nope", true}, {"usb_mode", true}, {"State", true}};
  for (const auto& c : cases) {
    AppFixture fixture;
    fixture.start();
    const auto started = fixture.app().last_activity.get();
    // Without this step a fresh stamp would equal the starting one and prove nothing.
    fixture.clock.advance(std::chrono::minutes(5));
    (void)handle_api_request(fixture.app(), c.path, Json::object());
    EXPECT_EQ(fixture.app().last_activity.get(), c.stamps ? fixture.clock.now() : started) << c.path;
  }
}

TEST(ApiRequest, ARequestBeforeTheServiceIsSetIsStampedAndRefused) {
  AppFixture fixture;
  const auto answer = handle_api_request(fixture.app(), "enable", {{"enabled", false}});
  EXPECT_EQ(answer.error(), "Recorder start nog");
  EXPECT_EQ(fixture.app().last_activity.get(), fixture.clock.now());
}

TEST(ApiRequest, OnlySwitchingFollowingOnStartsTheSongListApp) {
  // Only a JSON true on the enable path counts: the text "true", the number 1, a missing member
  // and an array do not.
  const struct {
    const char* path;
    Json body;
    bool starts;
  } cases[] = {
      {"enable", {{"enabled", true}}, true},    {"enable", {{"enabled", false}}, false},
      {"enable", {{"enabled", "true"}}, false}, {"enable", {{"enabled", 1}}, false},
      {"enable", Json::object(), false},        {"enable", Json::array({true}), false},
      {"host", {{"enabled", true}}, false},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    fixture.start();
    (void)handle_api_request(fixture.app(), c.path, c.body);
    // Comparing whole lists also checks that the app is started just once.
    EXPECT_EQ(fixture.app_starts(), c.starts ? std::vector<std::string>{"vindrel"} : std::vector<std::string>{})
        << c.path << " " << c.body.dump();
  }
}

TEST(ApiRequest, ASongListAppThatCannotStartLeavesFollowingOff) {
  AppFixture fixture;
  fixture.ensure_result = fail("Appinstallatie ontbreekt");
  const auto service = fixture.start();
  const auto answer = handle_api_request(fixture.app(), "enable", {{"enabled", true}});
  EXPECT_EQ(answer.error(), "Appinstallatie ontbreekt");
  EXPECT_FALSE(following(*service));
}

TEST(ApiRequest, WithoutASiblingStarterFollowingIsSwitchedOnDirectly) {
  AppFixture fixture;
  fixture.deps.ensure_app_running = nullptr;
  const auto service = fixture.start();
  const auto answer = handle_api_request(fixture.app(), "enable", {{"enabled", true}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->to_json()["enabled"].get<bool>());
  EXPECT_TRUE(following(*service));
}

TEST(ApiRequest, TheServicesRefusalIsTheAnswerUnchanged) {
  AppFixture fixture;
  const auto service = fixture.start();
  shutdown_core(*service);
  EXPECT_EQ(handle_api_request(fixture.app(), "state", Json::object()).error(), "Recorder sluit af");
}

}  // namespace
}  // namespace veltar
