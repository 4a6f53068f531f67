/*
 * Checks how one poll of the mixer's tape recorder turns into the view, and two smaller checks on
 * the stick and the transport. Each test sets up worker state and the fake mixer's tape figures,
 * calls the function directly on its own thread, and reads the view or the error. open_link must
 * come first wherever an answer is needed, since without a link the calls fail before they ask
 * anything.
 */
#include "core/src/usb/usb_tape_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/src/usb_osc/mixer_opening.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_tape.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::FakeTapeStatus;
using testing::TempFolder;
using testing::UsbTestParts;

struct DropoutCase {
  const char* name;
  std::int32_t rtime;
  std::int32_t dropouts;
};

class TapeDropoutsTest : public ::testing::TestWithParam<DropoutCase> {};

TEST_P(TapeDropoutsTest, ANegativeRemainingTimeCountsDropouts) {
  // The count is one less than the size of the negative time: -3 gives 2 and -1 still gives 0. The
  // lowest 32-bit value has no positive counterpart that fits, so it shares the result of its
  // neighbour, 2147483646.
  EXPECT_EQ(tape_dropouts(GetParam().rtime), GetParam().dropouts);
}

// The most negative time gives the saturated figure, not an overflow.
INSTANTIATE_TEST_SUITE_P(Times, TapeDropoutsTest,
                         ::testing::Values(DropoutCase{"positive", 125, 0}, DropoutCase{"zero", 0, 0},
                                           DropoutCase{"minus_one", -1, 0}, DropoutCase{"minus_three", -3, 2},
                                           DropoutCase{"one_above_most_negative", -2147483647, 2147483646},
                                           DropoutCase{"most_negative", std::numeric_limits<std::int32_t>::min(),
                                                       2147483646}),
                         [](const auto& info) { return std::string(info.param.name); });

class PollTapeStatusTest : public ::testing::Test {
 protected:
  // A derived fixture passes its options through here, because the mixer is already built before
  // the body of a derived constructor runs.
  explicit PollTapeStatusTest(FakeMixerOptions options = {}) : mixer(std::move(options)) {}

  void open_link() {
    auto link = open_mixer_link(mixer.endpoint(), clock);
    ASSERT_TRUE(link.ok()) << link.error();
    parts.worker.link.emplace(std::move(*link));
    // Drops what opening the link put in the log, so the counts in the tests cover only the poll
    // or check.
    mixer.clear_log();
  }

  FakeMixer mixer;
  TempFolder folder;
  ManualClock clock;
  // Built from folder and clock, so it must stay declared after them; members are destroyed in
  // reverse order, and the worker goes before the things it uses.
  UsbTestParts parts{folder.path(), clock};
};

TEST_F(PollTapeStatusTest, ShowsTheRecorderAndNamesTheTakeFromTheHistory) {
  open_link();
  // The same file appears twice; the later entry, Intro, must win over the older one.
  parts.worker.settings.takes = {{"/R_002.wav", "Oud"}, {"/R_002.wav", "Intro"}, {"/R_003.wav", "Outro"}};
  // The figures are mounted, state, file, elapsed and remaining. The -3 must show as 0 remaining
  // and as 2 dropouts, and state 4 lets the notice appear.
  set_tape_status(mixer, FakeTapeStatus{1, 4, "/R_002.wav", 65, -3});
  parts.change([](usb::View& v) { v.status_error = "oud"; });

  ASSERT_TRUE(poll_tape_status(parts.worker).ok());

  const usb::View view = parts.view();
  EXPECT_TRUE(view.connected);
  EXPECT_TRUE(view.mounted);
  EXPECT_EQ(view.state, 4);
  EXPECT_EQ(view.file, "/R_002.wav");
  EXPECT_EQ(view.title, "Intro");
  EXPECT_EQ(view.elapsed, 65);
  EXPECT_EQ(view.remaining, 0);
  EXPECT_EQ(view.dropouts, 2);
  EXPECT_EQ(view.notice, "USB meldt 2 audio-uitval(len); controleer de opname");
  EXPECT_EQ(view.status_error, "");
  EXPECT_TRUE(view.write_allowed);
  EXPECT_FALSE(view.producer_confirmation_required);
  EXPECT_EQ(view.producer_context, "");
  // Five questions, each asked once.
  for (const char* address : testing::tape_status_addresses) EXPECT_EQ(mixer.questions(address), 1) << address;
  EXPECT_EQ(mixer.received().size(), 5u);
}

TEST_F(PollTapeStatusTest, AnOwnedRecordingShowsItsOwnTitle) {
  open_link();
  // The history has a title for this very file, so the result shows that the title of an owned
  // take goes before it.
  parts.worker.settings.takes = {{"/R_004.wav", "Uit de geschiedenis"}};
  parts.worker.owned = true;
  parts.worker.take_title = "Nieuw nummer";
  // An elapsed time of -2 must be shown as 0, while a positive remaining time passes through
  // unchanged and gives no dropouts.
  set_tape_status(mixer, FakeTapeStatus{1, 4, "/R_004.wav", -2, 300});
  ASSERT_TRUE(poll_tape_status(parts.worker).ok());
  const usb::View view = parts.view();
  EXPECT_EQ(view.title, "Nieuw nummer");
  EXPECT_EQ(view.elapsed, 0);
  EXPECT_EQ(view.remaining, 300);
  EXPECT_EQ(view.dropouts, 0);
  EXPECT_EQ(view.notice, "");
  EXPECT_TRUE(view.owned);
}

TEST_F(PollTapeStatusTest, DropoutsAreNoticedOnlyWhileRecording) {
  open_link();
  // With state 2 instead of 4, the -5 still counts as 4 dropouts in the view, but no notice
  // follows.
  set_tape_status(mixer, FakeTapeStatus{1, 2, "/R_001.wav", 10, -5});
  ASSERT_TRUE(poll_tape_status(parts.worker).ok());
  EXPECT_EQ(parts.view().dropouts, 4);
  EXPECT_EQ(parts.view().notice, "");
}

struct PollFailureCase {
  const char* name;
  std::function<void(FakeMixer&)> setup;
  std::string text;
};

class PollTapeStatusFailure : public PollTapeStatusTest, public ::testing::WithParamInterface<PollFailureCase> {};

TEST_P(PollTapeStatusFailure, GivesTheFirstFailure) {
  open_link();
  // The link is opened while the mixer still answers properly, and only then is one answer
  // spoiled, so the failure comes from the poll and not from opening.
  GetParam().setup(mixer);
  const auto polled = poll_tape_status(parts.worker);
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error(), GetParam().text);
  EXPECT_FALSE(parts.view().connected);
}

// States 7 and -1 lie on either side of the accepted range. The silent case drops three questions,
// as many as the read attempts named in its text, so no attempt gets an answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, PollTapeStatusFailure,
    ::testing::Values(
        PollFailureCase{"state_outside_the_table",
                        [](FakeMixer& m) { m.set("/-stat/tape/state", OscValue::from_int(7)); },
                        "Onbekende X32 USB-status"},
        PollFailureCase{"state_negative", [](FakeMixer& m) { m.set("/-stat/tape/state", OscValue::from_int(-1)); },
                        "Onbekende X32 USB-status"},
        PollFailureCase{"stick_not_a_number", [](FakeMixer& m) { m.answer_with_wrong_type("/-stat/usbmounted"); },
                        "X32: geheel getal verwacht"},
        PollFailureCase{"file_not_a_text", [](FakeMixer& m) { m.answer_with_wrong_type("/-stat/tape/file"); },
                        "X32: tekst verwacht"},
        PollFailureCase{
            "silent_rtime", [](FakeMixer& m) { m.drop_questions("/-stat/tape/rtime", 3); },
            "Geen antwoord van de X32 op /-stat/tape/rtime na 3 leespogingen. Controleer de verbinding met de "
            "mixer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollTapeStatusTest, WithoutALinkAsksNothing) {
  const auto polled = poll_tape_status(parts.worker);
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error(), "Verbind eerst met de X32");
  EXPECT_TRUE(mixer.received().empty());
}

TEST_F(PollTapeStatusTest, APulledStickFailsOnlyWhileSomethingIsHeldForTheRestore) {
  open_link();
  set_tape_status(mixer, FakeTapeStatus{0, 0, "", 0, 0});
  parts.change([](usb::View& v) { v.status_error = "vorige"; });
  ASSERT_TRUE(poll_tape_status(parts.worker).ok());
  EXPECT_FALSE(parts.view().mounted);

  // The first poll passed with the same missing stick. A journal that the worker does not own now
  // turns the same answers into a failure and sets recovery.
  parts.worker.journal = Journal{1, "id", "record", "", {}, {}};
  // Planted again because a successful poll clears it; the failing one updates mounted and
  // recovery but must leave this text standing.
  parts.change([](usb::View& v) { v.status_error = "vorige"; });
  const auto polled = poll_tape_status(parts.worker);
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error(), "USB-stick verwijderd tijdens de sessie. Instellingen blijven bewaard voor herstel");
  const usb::View view = parts.view();
  EXPECT_FALSE(view.mounted);
  EXPECT_TRUE(view.recovery);
  EXPECT_EQ(view.status_error, "vorige");
}

TEST_F(PollTapeStatusTest, TheSampleAndReferenceFlagsFollowTheOwnedJournal) {
  open_link();
  for (const char* kind : {"sample", "reference", "play"}) {
    parts.worker.journal = Journal{1, "id", kind, "", {}, {}};
    // With owned set, a journal means a running session and not one to recover, so recovery stays
    // false. The kinds sample and reference each raise their own flag; play raises neither.
    parts.worker.owned = true;
    parts.worker.listening = true;
    ASSERT_TRUE(poll_tape_status(parts.worker).ok());
    const usb::View view = parts.view();
    EXPECT_EQ(view.sample_playing, std::string(kind) == "sample") << kind;
    EXPECT_EQ(view.reference_playing, std::string(kind) == "reference") << kind;
    EXPECT_TRUE(view.listening);
    EXPECT_FALSE(view.recovery);
  }
}

class PollProducerTest : public PollTapeStatusTest {
 protected:
  // Static, because the constructor calls it for the base's argument, before the object is built.
  static FakeMixerOptions producer() {
    FakeMixerOptions options;
    options.state.identity = {"Thuis", "X32P", "4.06"};
    return options;
  }
  PollProducerTest() : PollTapeStatusTest(producer()) {}
};

TEST_F(PollProducerTest, AnUnconfirmedProducerNamesItsLinkAndAllowsNoWrites) {
  open_link();
  // A missing confirmation is no failure of the poll: it succeeds and reports the block through
  // the view.
  ASSERT_TRUE(poll_tape_status(parts.worker).ok());
  const usb::View view = parts.view();
  EXPECT_TRUE(view.producer_confirmation_required);
  EXPECT_EQ(view.producer_context, parts.worker.link->context);
  EXPECT_FALSE(view.write_allowed);
}

struct IdleCase {
  const char* name;
  std::function<Status(UsbWorker&)> check;
  FakeTapeStatus tape;
  std::string text;  // empty: passes
};

class EnsureTapeTest : public PollTapeStatusTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(EnsureTapeTest, ChecksTheStickAndTheTransport) {
  open_link();
  set_tape_status(mixer, GetParam().tape);
  const auto checked = GetParam().check(parts.worker);
  if (GetParam().text.empty()) {
    EXPECT_TRUE(checked.ok()) << checked.error();
  } else {
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), GetParam().text);
  }
  // One question per check: each reads just the value it decides on, whether it passes or fails.
  EXPECT_EQ(mixer.received().size(), 1u);
}

// The stick check runs with the tape in state 0 both times, so mounted alone decides. The playing
// case has a stick and still fails, on its state of 2.
INSTANTIATE_TEST_SUITE_P(
    Checks, EnsureTapeTest,
    ::testing::Values(IdleCase{"idle", &ensure_tape_idle, {1, 0, "", 0, 0}, ""},
                      IdleCase{"playing",
                               &ensure_tape_idle,
                               {1, 2, "", 0, 0},
                               "USB is al bezig. Stop eerst op de mixer of in de app die deze opname/weergave heeft "
                               "gestart"},
                      IdleCase{"mounted", &ensure_usb_mounted, {1, 0, "", 0, 0}, ""},
                      IdleCase{"no_stick", &ensure_usb_mounted, {0, 0, "", 0, 0}, "Geen USB-stick in de X32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollTapeStatusTest, TheChecksNeedALink) {
  for (const auto& check : {&ensure_tape_idle, &ensure_usb_mounted}) {
    const auto checked = check(parts.worker);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "Verbind eerst met de X32");
  }
}

}  // namespace
}  // namespace veltar
