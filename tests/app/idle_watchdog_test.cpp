/*
 * Runs the watchdog on the test's thread with a clock that moves only when something sleeps, so
 * hours of idling take no real time. WatchdogFixture starts the application, run_watchdog() enters
 * the recorded thread, and the clock's after_sleep callback lets a test act between two checks.
 * Since each sleep is one minute, the number of sleeps tells exactly at which check the watchdog
 * ended.
 */
#include "app/src/idle_watchdog/idle_watchdog.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/src/startup/companion_callbacks.h"
#include "app/src/startup/framework_hooks.h"
#include "tests/app/app_fixture.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// A manual clock that lets the test act after each of the watchdog's sleeps.
class ScriptedClock : public ManualClock {
 public:
  void sleep_for(Duration duration) override {
    ManualClock::sleep_for(duration);
    ++sleeps;
    // Called once the time has moved but before the watchdog looks, so what a test does here
    // counts in the check that follows.
    if (after_sleep) after_sleep(sleeps);
  }
  int sleeps = 0;
  std::function<void(int)> after_sleep;
};

// The application started with the scripted clock; the watchdog runs on the
// test's thread when the test says so.
struct WatchdogFixture {
  explicit WatchdogFixture(bool background) {
    fixture.background = background;
    // Has to come before start(), which makes the context from deps.
    fixture.deps.clock = &clock;
    service = fixture.start();
    started = clock.now();
  }
  void run_watchdog() { fixture.threads.run(""); }
  bool ended_app() const { return fixture.framework.handle.exit_requests() == std::vector<int>{0}; }

  // Declared before the fixture and so destroyed after it, because the context holds a pointer to
  // this clock.
  ScriptedClock clock;
  AppFixture fixture;
  std::shared_ptr<RecorderService> service;
  Clock::TimePoint started;
};

// The limit is 6 * 3600 = 21600 seconds, and the limit itself counts as idle. One nanosecond less
// is 21599 whole seconds and does not. No recorded activity, or activity that lies in the future,
// is not idle either.
TEST(IdleRule, IdleFromSixHoursInWholeSeconds) {
  const Clock::TimePoint at{std::chrono::hours(10)};
  const struct {
    std::optional<Clock::Duration> since;
    bool idle;
  } cases[] = {
      {std::nullopt, false}, {0s, false},    {21599s, false},  {21600s - 1ns, false},
      {21600s, true},        {21601s, true}, {-21600s, false},
  };
  for (const auto& c : cases) {
    const auto last = c.since ? std::optional<Clock::TimePoint>(at - *c.since) : std::nullopt;
    EXPECT_EQ(is_idle(last, at), c.idle) << (c.since ? c.since->count() : -1);
  }
}

TEST(IdleWatchdog, EndsAnUnusedBackgroundStartAtTheFirstCheckAfterSixHours) {
  WatchdogFixture w(true);
  w.run_watchdog();
  // 360 sleeps of 60 seconds make 21600 seconds, the first check at which the limit is reached.
  EXPECT_EQ(w.clock.sleeps, 360);
  EXPECT_EQ(w.clock.now() - w.started, 21600s);
  EXPECT_FALSE(is_recorder_running(*w.service));
  EXPECT_TRUE(w.ended_app());
}

// The page's state polls every five minutes must not count as use, or an open page would keep the
// application alive. The host command at sleep 100 does count, so the six hours begin again there
// and the end comes at 100 + 360 = 460.
TEST(IdleWatchdog, StatePollsDoNotKeepABackgroundStartAliveButOtherCommandsDo) {
  WatchdogFixture w(true);
  w.clock.after_sleep = [&w](int sleeps) {
    if (sleeps % 5 == 0) (void)w.fixture.command("api", {{"path", "state"}, {"body", Json::object()}});
    if (sleeps == 100) (void)w.fixture.command("api", {{"path", "host"}, {"body", {{"host", "mac.local"}}}});
  };
  w.run_watchdog();
  EXPECT_EQ(w.clock.sleeps, 100 + 360);
  EXPECT_TRUE(w.ended_app());
}

TEST(IdleWatchdog, WhileBusyItKeepsCheckingEveryMinute) {
  WatchdogFixture w(true);
  {
    // Held in a block of its own, because the callback below locks the same mutex on this thread.
    std::lock_guard lock(w.service->state->mutex);
    w.service->state->state.remote = Json{{"state", "recording"}};
  }
  w.clock.after_sleep = [&w](int sleeps) {
    if (sleeps != 500) return;
    std::lock_guard lock(w.service->state->mutex);
    w.service->state->state.remote = Json{{"state", "idle"}};
  };
  w.run_watchdog();
  // The limit had passed at sleep 360, but the recording held the end back. Once the state is idle
  // the very next check ends the application, so being busy delays the end without starting a new
  // six hours.
  EXPECT_EQ(w.clock.sleeps, 500);
  EXPECT_TRUE(w.ended_app());
}

TEST(IdleWatchdog, WakeRequestsKeepABackgroundInstanceAliveWithoutShowingIt) {
  WatchdogFixture w(true);
  w.clock.after_sleep = [&w](int sleeps) {
    // Wakes every three hours, the last one at sleep 1800. Six hours of silence after that give
    // 1800 + 360 = 2160.
    if (sleeps % 180 == 0 && sleeps <= 1800) {
      EXPECT_TRUE(mark_activity(w.fixture.app()).ok());
    }
  };
  w.run_watchdog();
  EXPECT_EQ(w.clock.sleeps, 1800 + 360);
  EXPECT_TRUE(w.ended_app());
  EXPECT_TRUE(w.fixture.framework.handle.window->requests().empty());
}

// Covers the three ways out of background mode: never having been in it, being opened and being
// focused. The watchdog then runs far past sleep 360 and stops only because the service closes at
// sleep 1000, without asking for an exit.
TEST(IdleWatchdog, AnInstanceThatWasEverShownNeverEndsByItself) {
  const struct {
    const char* name;
    bool background;
    std::function<void(WatchdogFixture&)> show;
  } cases[] = {
      {"normal start", false, [](WatchdogFixture&) {}},
      {"opened", true, [](WatchdogFixture& w) { (void)open_main_window(w.fixture.app()); }},
      {"focused", true,
       [](WatchdogFixture& w) {
         on_window_event(w.fixture.app(), *w.fixture.framework.handle.window, WindowEvent::focused);
       }},
  };
  for (const auto& c : cases) {
    WatchdogFixture w(c.background);
    c.show(w);
    // Only the service's close ends the watchdog now.
    w.clock.after_sleep = [&w](int sleeps) {
      if (sleeps == 1000) shutdown_core(*w.service);
    };
    w.run_watchdog();
    EXPECT_EQ(w.clock.sleeps, 1000) << c.name;
    EXPECT_TRUE(w.fixture.framework.handle.exit_requests().empty()) << c.name;
  }
}

TEST(IdleWatchdog, EndsWhenTheServiceIsGone) {
  ManualClock clock;
  ApplicationDependencies deps;
  deps.clock = &clock;
  AppContext app(deps);
  app.background_mode = true;
  // An expired pointer stands for a service that is already destroyed. The watchdog notices after
  // its first sleep, so exactly one minute passes.
  idle_watchdog(app, std::weak_ptr<RecorderService>());
  EXPECT_EQ(clock.now() - ManualClock().now(), 60s);
}

}  // namespace
}  // namespace veltar
