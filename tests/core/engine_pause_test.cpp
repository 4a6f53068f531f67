// The pause between the engine's passes, on a manual clock: at least 20 ms,
// otherwise until the next timer is due, and over at once when there is work.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "core/src/engine/engine.h"
#include "tests/support/engine_harness.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;

struct PauseCase {
  const char* name;
  std::optional<Mode> usb_mode;
  bool following;
  std::function<void(EngineHarness&)> before_pause;
  std::chrono::milliseconds pause;
};

class EnginePauseTest : public ::testing::TestWithParam<PauseCase> {};

// Each case: one pass (which polls at once), half a second on, then the pause.
TEST_P(EnginePauseTest, LastsUntilTheNextDueTimerUnlessWorkArrives) {
  const PauseCase& c = GetParam();
  EngineHarness harness;
  harness.usb_mode = c.usb_mode;
  ASSERT_TRUE(harness.start());
  if (c.following) harness.command(engine_command::Enable{true});
  harness.pass();
  harness.advance(500ms);
  c.before_pause(harness);
  const auto before = harness.clock.now();
  harness.pause();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(harness.clock.now() - before), c.pause);
}

const auto nothing = [](EngineHarness&) {};

INSTANTIATE_TEST_SUITE_P(Engine, EnginePauseTest,
                         ::testing::Values(
                             // The idle status poll comes a second after the last one.
                             PauseCase{"idle_poll", std::nullopt, false, nothing, 500ms},
                             // While following, the poll was due 300 ms ago: the pause keeps its 20 ms.
                             PauseCase{"following_poll_overdue", std::nullopt, true, nothing, 20ms},
                             // With only the USB stick recording no poll or heartbeat is due at all.
                             PauseCase{"usb_only", Mode::usb, false, nothing, 1000ms},
                             PauseCase{"command", std::nullopt, false,
                                       [](EngineHarness& h) { h.command(engine_command::Enable{true}); }, 0ms},
                             PauseCase{"closing", std::nullopt, false,
                                       [](EngineHarness& h) {
                                         h.close();
                                         h.nudge();
                                       },
                                       0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A held search's answer, or its thread ending without one, ends the pause:
// the Mac section should not wait out a second for its result.
TEST(EnginePause, ASearchThatEndsEndsThePause) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "thread ended");
    EngineHarness harness;
    ASSERT_TRUE(harness.start());
    harness.command(engine_command::LauncherFind{});
    harness.pass();
    ASSERT_EQ(harness.searches.size(), 1u);
    harness.advance(500ms);
    if (answered) {
      harness.answer_search(MacSearchResult(fail("Geen Mac gevonden")));
    } else {
      harness.end_search_without_result();
    }
    const auto before = harness.clock.now();
    harness.pause();
    EXPECT_EQ(harness.clock.now(), before);
  }
}

// A wake seen by one pause is not seen again by the next one.
TEST(EnginePause, ACommandEndsOnlyThePauseBeforeThePassThatTakesIt) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.pass();
  harness.command(engine_command::Enable{true});
  const auto first = harness.clock.now();
  harness.pause();
  EXPECT_EQ(harness.clock.now(), first);
  harness.pass();
  harness.pause();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(harness.clock.now() - first), 200ms);
}

}  // namespace
}  // namespace veltar
