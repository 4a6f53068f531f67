/*
 * Exercises the functions behind the companion link: opening the window, marking activity and
 * answering queries. Each is tried on a started application and also where it has to refuse, such
 * as before setup, without a window or after shutdown_core. The fake window's log shows the order
 * of requests, and the manual clock and the engine's inbox show the other effects.
 */
#include "app/src/startup/companion_callbacks.h"

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace veltar {
namespace {

using testing::AppFixture;
using testing::reading;

// A background start leaves the window's log empty, so the log compared here holds the requests of
// this one opening.
TEST(OpenMainWindow, BringsTheWindowForwardInFourRequests) {
  AppFixture fixture;
  fixture.background = true;
  fixture.start();
  ASSERT_TRUE(fixture.app().background_mode);
  EXPECT_TRUE(open_main_window(fixture.app()).ok());
  EXPECT_FALSE(fixture.app().background_mode);
  const std::vector<std::string> expected{"skip_taskbar(off)", "show", "unminimize", "focus"};
  EXPECT_EQ(fixture.framework.handle.window->requests(), expected);
  // A second open of a visible window succeeds again.
  EXPECT_TRUE(open_main_window(fixture.app()).ok());
}

// Refuses one request per case. The fake logs a request before it fails, so the refused name is
// the last one sent when the sequence stops: refusing "show" leaves the taskbar request and
// "show". A refused taskbar request is passed over and all four are sent.
TEST(OpenMainWindow, AFailedRequestStopsTheSequenceExceptTheTaskbarEntry) {
  const struct {
    const char* refused;
    bool opens;
    std::vector<std::string> sent;
  } cases[] = {
      {"skip_taskbar(off)", true, {"skip_taskbar(off)", "show", "unminimize", "focus"}},
      {"show", false, {"skip_taskbar(off)", "show"}},
      {"unminimize", false, {"skip_taskbar(off)", "show", "unminimize"}},
      {"focus", false, {"skip_taskbar(off)", "show", "unminimize", "focus"}},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    fixture.background = true;
    fixture.start();
    fixture.framework.handle.window->refuse(c.refused);
    const Status opened = open_main_window(fixture.app());
    EXPECT_EQ(opened.ok(), c.opens) << c.refused;
    if (!c.opens) {
      EXPECT_EQ(opened.error(), "Appvenster kon niet openen");
    }
    EXPECT_EQ(fixture.framework.handle.window->requests(), c.sent) << c.refused;
    // Background mode ends even when opening fails, so the idle rule no longer applies after an
    // attempt to open.
    EXPECT_FALSE(fixture.app().background_mode) << c.refused;
  }
}

TEST(OpenMainWindow, BeforeSetupOrWithoutWindowItEndsBackgroundModeAndRefuses) {
  AppFixture early;
  // Set by hand, because without setup nothing has taken over the background flag yet.
  early.app().background_mode = true;
  EXPECT_EQ(open_main_window(early.app()).error(), "Appvenster wordt nog gestart");
  EXPECT_FALSE(early.app().background_mode);

  AppFixture windowless;
  windowless.framework.handle.window = nullptr;
  windowless.background = true;
  windowless.start();
  // This text differs from the one above: setup has run here, but the framework has no main window
  // to give.
  EXPECT_EQ(open_main_window(windowless.app()).error(), "Appvenster nog niet gereed");
  EXPECT_FALSE(windowless.app().background_mode);
}

TEST(MarkActivity, StampsTheTimeWhileTheServiceRunsAndLeavesTheWindowAlone) {
  AppFixture fixture;
  EXPECT_EQ(mark_activity(fixture.app()).error(), "Recorder sluit af");

  fixture.background = true;
  const auto service = fixture.start();
  // Moves the clock away from the start time, so a stamp left over from the start cannot pass for
  // a new one.
  fixture.clock.advance(std::chrono::hours(3));
  EXPECT_TRUE(mark_activity(fixture.app()).ok());
  EXPECT_EQ(fixture.app().last_activity.get(), fixture.clock.now());
  // A wake counts as activity but not as use of the window: the mode stays on and no request is
  // sent.
  EXPECT_TRUE(fixture.app().background_mode);
  EXPECT_TRUE(fixture.framework.handle.window->requests().empty());

  shutdown_core(*service);
  EXPECT_EQ(mark_activity(fixture.app()).error(), "Recorder sluit af");
}

TEST(ReadRecorder, AnswersOnlyTheMacPartOfTheState) {
  AppFixture fixture;
  // Before the start there is no service at all, which gives another text than a service that has
  // been closed, as at the end of this test.
  EXPECT_EQ(read_recorder(fixture.app(), reading(QueryKind::recorder_mac_status)).error(), "Recorder is afgesloten");

  const auto service = fixture.start();
  const auto status = read_recorder(fixture.app(), reading(QueryKind::recorder_mac_status));
  ASSERT_TRUE(status.ok()) << status.error();
  // No pairing file: the reduced launcher view.
  const Json unpaired{
      {"configured", false}, {"verified", false}, {"candidates", Json::array()}, {"searching", false}, {"error", ""}};
  // The added parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(*status, (Json{{"host", "192.168.88.98"}, {"launcher", unpaired}}));

  // A find answers at once with searching set and leaves the search itself to the engine. No
  // engine runs in this fixture, so the command stays in the inbox, where the test takes it out.
  const auto found = read_recorder(fixture.app(), reading(QueryKind::recorder_mac_find));
  ASSERT_TRUE(found.ok()) << found.error();
  Json searching = unpaired;
  searching["searching"] = true;
  EXPECT_EQ((*found)["launcher"], searching);
  // Two keys, host and launcher: the rest of the state must not leak into a companion's answer.
  EXPECT_EQ(found->size(), 2u);
  ASSERT_TRUE(service->engine_inbox);
  const auto sent = service->engine_inbox->try_receive();
  ASSERT_TRUE(sent.has_value());
  EXPECT_TRUE(std::holds_alternative<engine_command::LauncherFind>(*sent));

  shutdown_core(*service);
  EXPECT_EQ(read_recorder(fixture.app(), reading(QueryKind::recorder_mac_status)).error(), "Recorder sluit af");
}

TEST(ReadRecorder, DiagnosticsIsTheSupportSnapshotAndOtherReadingsAreRefused) {
  AppFixture fixture;
  // A fixed snapshot makes it visible that the diagnostics answer is passed on as it is.
  fixture.deps.build_support_snapshot = [](const RecorderService&) -> Result<Json> {
    return Json{{"app", "recorder"}};
  };
  fixture.start();
  EXPECT_EQ(*read_recorder(fixture.app(), reading(QueryKind::diagnostics)), (Json{{"app", "recorder"}}));
  for (QueryKind kind : {QueryKind::diagnostic_upload, QueryKind::support}) {
    EXPECT_EQ(read_recorder(fixture.app(), reading(kind)).error(), "Onbekende Recorder-lezing");
  }
}

}  // namespace
}  // namespace veltar
