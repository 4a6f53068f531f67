/*
 * Drives USB playback commands through a console rig with a fake mixer and checks three things
 * after each step: what was sent to the mixer, what the worker holds, and what the session journal
 * on disk says. A playback is planned, journaled, written to the aux channels and then started;
 * its stop works from that journal, puts the settings back and leaves the file as "null". The
 * fixture connects first, since commands need a link. Later groups break the sequence on purpose,
 * with a lost link, a restart, a selection that is not confirmed, or a command that must be
 * refused before it sends a selection. Time comes from a manual clock.
 */
#include "core/src/usb/usb_playback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_folders.h"
#include "core/src/usb/usb_link_loss.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb/usb_playback_routing.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb/usb_worker_loop.h"
#include "tests/support/comma_locale.h"
#include "tests/support/osc_int.h"
#include "tests/support/usb_console_rig.h"

namespace veltar {
namespace {

using testing::read_text_file;
using testing::UsbConsoleRig;
using testing::UsbConsoleRigOptions;

using testing::i;
OscValue f(float v) { return OscValue::from_float(v); }

// The mixer a caller names in "expected_mixer" for the reference tone. It has to agree with the
// console the rig connects to, so the refusal cases copy it and change a single field.
const Json the_console{{"host", "127.0.0.1"}, {"name", "FOH"}, {"model", "X32"}, {"firmware", "4.06"}};

class UsbPlaybackTest : public ::testing::Test {
 protected:
  // EXPECT is used because ASSERT returns from the function it stands in, which a constructor does
  // not allow. A failed connection is therefore reported, but the test body still runs.
  UsbPlaybackTest() { EXPECT_TRUE(rig.connect().ok()); }

  std::string journal_text() const { return read_text_file(rig.folder.path() / usb_session_file_name); }
  usb::View view() const { return rig.parts.view(); }
  UsbWorker& worker() { return rig.parts.worker; }

  // Nothing owned or journaled, every aux setting back, the journal file null.
  ::testing::AssertionResult restored() const {
    // Memory is checked before disk, so a failure tells whether the worker still holds the session
    // or only the file was left behind. The text "null" also means that a session was journaled at
    // some time: when none ever was, the file does not exist and this check fails.
    if (rig.parts.worker.owned || rig.parts.worker.journal) return ::testing::AssertionFailure() << "still held";
    if (journal_text() != "null") return ::testing::AssertionFailure() << journal_text();
    return rig.aux_sends_as_before();
  }

  // Must stay above the rig: members are built in the order they are declared, and the rig is
  // given this clock when it is built.
  ManualClock clock;
  UsbConsoleRig rig{clock};
};

TEST_F(UsbPlaybackTest, ATakeFromTheListPlaysToTheInEarMixesAndTheStopPutsEverythingBack) {
  // The index is the 1-based place in the console's list, and the name guards against a list that
  // has changed since it was read. Index 3 becomes the single selection 3 below.
  const auto played = rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}});
  ASSERT_TRUE(played.ok()) << played.error();
  EXPECT_EQ(rig.journal_first.sets_before_journal(), 0);
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), std::vector<OscValue>{i(3)});
  // Selecting a file already starts it: the console goes to state 2 without a state set being
  // sent. A separate PLAY would be a second start.
  EXPECT_TRUE(rig.mixer.sets("/-stat/tape/state").empty());
  EXPECT_EQ(*rig.mixer.value("/-stat/tape/state"), i(2));
  ASSERT_TRUE(worker().journal.has_value());
  EXPECT_EQ(worker().journal->kind, "play");
  EXPECT_EQ(worker().journal->file, "/R_1.wav");
  EXPECT_EQ(worker().journal->groups.size(), 41u);
  EXPECT_EQ(worker().journal->guards.size(), 9u);
  EXPECT_TRUE(worker().owned && worker().listening);
  EXPECT_EQ(view().notice, take_playback_notice);
  // both channels at -20 dB, off the main bus, sent on to the in-ear mixes only
  EXPECT_EQ(*rig.mixer.value("/auxin/08/mix/fader"), f(take_start_fader));
  EXPECT_EQ(*rig.mixer.value("/auxin/08/mix/st"), i(0));
  EXPECT_EQ(*rig.mixer.value("/auxin/08/mix/10/on"), i(1));
  EXPECT_EQ(*rig.mixer.value("/auxin/08/mix/10/level"), f(0.75f));
  EXPECT_EQ(*rig.mixer.value("/auxin/07/mix/07/on"), i(0));
  EXPECT_EQ(*rig.mixer.value("/auxin/08/mix/01/pan"), f(1.0f));
  EXPECT_EQ(*rig.mixer.value("/config/tape/autoplay"), i(0));

  // Empties the log of sets, so the check on the tape state below sees what the stop sent and
  // nothing from the start.
  rig.mixer.clear_log();
  const auto stopped = rig.run("usb_stop");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(rig.mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(0)});
  EXPECT_TRUE(worker().settings.takes.empty());  // a playback is no take
  EXPECT_EQ(view().notice, "");
  EXPECT_TRUE(restored());
}

TEST_F(UsbPlaybackTest, TheJournalKeepsItsFloatsExactUnderACommaLocale) {
  testing::ScopedCommaLocale comma;
  // Without the locale the decimal sign stays a point and the test would pass without proving
  // anything, so it is skipped instead.
  if (!comma.active()) GTEST_SKIP() << testing::comma_locale_name << " is not installed";
  ASSERT_TRUE(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).ok());
  const std::string text = journal_text();
  // A number written through the locale would read 0,37438905 here, which is no longer one JSON
  // number. The digits have to be enough to give back the same float.
  EXPECT_NE(text.find("{\"Float\":0.37438905}"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"Float\":0.75}"), std::string::npos) << text;
  auto read = parse_usb_session(text);
  ASSERT_TRUE(read.ok()) << read.error();
  // Compares the journal read back from disk with the one in memory, so every field has to survive
  // the round trip, not just the two floats searched for above.
  EXPECT_EQ(*read, worker().journal);
  ASSERT_TRUE(rig.run("usb_stop").ok());
  EXPECT_TRUE(restored());
}

TEST_F(UsbPlaybackTest, TheLastTakeStillSelectedIsPlayedWithoutReadingTheFolder) {
  worker().settings.last = Take{"/R_1.wav", "Intro"};
  // Changes the console's own state, as if done at the desk. Such changes do not count as sets in
  // the log, here or in the other tests.
  rig.mixer.set("/-stat/tape/file", OscValue::from_text("/R_1.wav"));
  const auto played = rig.run("usb_last");
  ASSERT_TRUE(played.ok()) << played.error();
  // The file is already selected, so there is no selection to start it and PLAY (2) has to be sent
  // by itself. This is the reverse of playing from the list, where the selection does the
  // starting.
  EXPECT_EQ(rig.mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(2)});
  EXPECT_TRUE(rig.mixer.sets("/-action/recselect").empty());
  // The length of the folder list is never asked for, which shows that the list was not read at
  // all.
  EXPECT_EQ(rig.mixer.questions("/-usb/dir/maxpos"), 0);
  EXPECT_EQ(worker().journal->file, "/R_1.wav");
  ASSERT_TRUE(rig.run("usb_stop").ok());
  EXPECT_TRUE(restored());
}

TEST_F(UsbPlaybackTest, TheLastTakeIsFoundInTheListWhenAnotherFileIsSelected) {
  worker().settings.last = Take{"/VELTAR/R_2.WAV", "Slot"};
  // Any other selected file forces the search through the list. The take is then found at place 5
  // and started by that selection.
  rig.mixer.set("/-stat/tape/file", OscValue::from_text("/iets/anders.wav"));
  ASSERT_TRUE(rig.run("usb_last").ok());
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), std::vector<OscValue>{i(5)});
  ASSERT_TRUE(rig.run("usb_stop").ok());

  // This take is not in the list, so the command has to fail without choosing a neighbour. The
  // restored check at the end still holds because the first stop left the journal file at "null"
  // and the failed command wrote no new one.
  worker().settings.last = Take{"/VELTAR/R_9.wav", "Weg"};
  rig.mixer.clear_log();
  EXPECT_EQ(rig.run("usb_last").error(),
            "De laatste opname is nu niet geselecteerd en staat niet in de X32-bestandenlijst. Open de juiste USB-map "
            "op de X32 en lees de lijst opnieuw");
  EXPECT_TRUE(rig.mixer.sets("/-action/recselect").empty());
  EXPECT_TRUE(restored());
}

// The sample folder is entered first; the musicians' own sends and levels of
// the samples stay as each set them.
TEST_F(UsbPlaybackTest, ASampleLeavesTheOwnSendsAloneAndItsStopClearsItsNotice) {
  const auto played = rig.run("usb_sample", {{"name", "QMT_KICK01.wav"}, {"folder", "VELTAR-Samples"}});
  ASSERT_TRUE(played.ok()) << played.error();
  // The same address serves for folders and files: 1 opens the sample folder in the top list,
  // after which 2 is a place in that folder's own list. Sent the other way round, 2 would point at
  // another entry.
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), (std::vector<OscValue>{i(1), i(2)}));
  EXPECT_EQ(worker().journal->kind, "sample");
  EXPECT_EQ(worker().journal->file, "/VELTAR-Samples/QMT_KICK01.wav");
  EXPECT_EQ(rig.mixer.sets("/auxin/07/mix/fader"), std::vector<OscValue>{f(sample_fader)});
  // These sends belong to the musicians, so it is not enough that their values end up right: no
  // set may reach them at all, not even one that writes the same value.
  for (const char* own : {"/auxin/07/mix/01/on", "/auxin/07/mix/01/level", "/auxin/07/mix/11/level"}) {
    EXPECT_TRUE(rig.mixer.sets(own).empty()) << own;
  }
  EXPECT_EQ(rig.mixer.sets("/auxin/07/mix/07/on"), std::vector<OscValue>{i(0)});
  EXPECT_EQ(rig.mixer.sets("/auxin/07/mix/01/type"), std::vector<OscValue>{i(4)});
  EXPECT_EQ(view().notice, sample_playback_notice);
  ASSERT_TRUE(poll_tape_status(worker()).ok());
  EXPECT_TRUE(view().sample_playing);

  // a recording's stop does not end the sample
  EXPECT_EQ(rig.run("usb_reference_stop").error(), "Geen eigen referentiesample actief; andere USB-sessie behouden");
  // Succeeds only if the refused stop above left the journal and the ownership as they were. Each
  // kind of playback has a stop command of its own.
  ASSERT_TRUE(rig.run("usb_sample_stop").ok());
  EXPECT_EQ(view().notice, "");
  EXPECT_TRUE(restored());
}

TEST_F(UsbPlaybackTest, ATakeAlreadyAtItsStartLevelWritesNoFader) {
  // Both sides are put at the start level beforehand, so the plan finds nothing to change there
  // and has to leave the fader out.
  rig.mixer.set("/auxin/07/mix/fader", f(take_start_fader));
  rig.mixer.set("/auxin/08/mix/fader", f(take_start_fader));
  ASSERT_TRUE(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).ok());
  EXPECT_TRUE(rig.mixer.sets("/auxin/07/mix/fader").empty());
}

TEST_F(UsbPlaybackTest, ALinkChangedWhilePlanningJournalsNothing) {
  // Switches the link on once it has been asked for twice, so planning meets two different values
  // for one setting. A plan built on the old value would treat the pair wrongly.
  rig.mixer.after_questions("/config/buslink/15-16", 2, [](testing::FakeMixerState& s) {
    s.parameters.insert_or_assign("/config/buslink/15-16", i(1));
  });
  EXPECT_EQ(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).error(),
            "Stereo-koppeling gewijzigd tijdens voorbereiden; niets gewijzigd");
  EXPECT_FALSE(worker().journal.has_value());
  // The file is absent rather than "null": the change was noticed before anything was journaled,
  // and so before any setting was written.
  EXPECT_FALSE(std::filesystem::exists(rig.folder.path() / usb_session_file_name));
  EXPECT_TRUE(rig.mixer.sets("/auxin/07/mix/st").empty());
}

// One side of the linked aux 7/8 pair moved by hand during the playback: the
// stop writes the side still at what was written, the console carries the
// moved side along, and the notice names nothing the console no longer holds.
TEST_F(UsbPlaybackTest, AHandMovedSideThatTheLinkCarriesBackIsNotNamedAsKept) {
  ASSERT_TRUE(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).ok());
  // Aux 8 goes to 0.3 while aux 7 stays at the start level the playback wrote. The stop therefore
  // restores aux 7 to 0.5 and skips aux 8, as that side no longer holds the written value. The
  // link then brings aux 8 from 0.3 to 0.5 too, so there is no kept change left to name in the
  // notice.
  rig.mixer.set("/auxin/08/mix/fader", f(0.3f));
  rig.mixer.clear_log();
  const auto stopped = rig.run("usb_stop");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(rig.mixer.sets("/auxin/07/mix/fader"), std::vector<OscValue>{f(0.5f)});
  EXPECT_TRUE(rig.mixer.sets("/auxin/08/mix/fader").empty());
  EXPECT_EQ(*rig.mixer.value("/auxin/07/mix/fader"), f(0.5f));
  EXPECT_EQ(*rig.mixer.value("/auxin/08/mix/fader"), f(0.5f));
  EXPECT_EQ(view().notice, "");
  EXPECT_TRUE(restored());
}

// A playback the console ended by itself is still owned until the next poll
// notices; a recover in between would clear the journal under it.
// While Recorder's own playback runs, recover says to stop it in the app;
// once the tape has stopped, recover ends the session and restores.
TEST_F(UsbPlaybackTest, RecoverWhileAPlaybackIsOwnedSaysWhatToDoOrEndsItOnceStopped) {
  ASSERT_TRUE(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).ok());
  rig.mixer.clear_log();
  // A refused recover must leave everything in place: still owned, the journal still on disk and
  // no stop sent. Otherwise the running playback would lose the record its own stop needs.
  EXPECT_EQ(rig.run("usb_recover").error(), own_session_runs_text);
  EXPECT_TRUE(worker().owned);
  EXPECT_NE(journal_text(), "null");
  EXPECT_TRUE(rig.mixer.sets("/-stat/tape/state").empty());

  // The playback ends on the console and no poll follows, so the worker still counts it as owned
  // when recover runs. Recover then has to restore the settings without sending a stop to a tape
  // that already stands still.
  rig.mixer.set("/-stat/tape/state", i(0));
  const auto recovered = rig.run("usb_recover");
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_TRUE(rig.mixer.sets("/-stat/tape/state").empty());
  EXPECT_FALSE(worker().owned);
  EXPECT_EQ(view().notice, "");
  EXPECT_TRUE(restored());
}

// A playback's notice goes with the session however it ends: the console
// lost, or the leftover session recovered after the link came back.
TEST_F(UsbPlaybackTest, ThePlaybackNoticeGoesWithALostConsoleAndStaysGoneAfterTheRecover) {
  ASSERT_TRUE(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).ok());
  ASSERT_EQ(view().notice, take_playback_notice);
  drop_mixer_link(worker(), "weg");
  EXPECT_EQ(view().notice, "");
  // The tape is stopped before the link returns. If it still ran, connecting would take the
  // playback back as owned, with its notice, and there would be no leftover session to recover.
  rig.mixer.set("/-stat/tape/state", i(0));
  ASSERT_TRUE(rig.connect().ok());
  EXPECT_EQ(view().notice, "");
  rig.parts.change([](usb::View& v) { v.notice = take_playback_notice; });  // as drawn before the loss
  ASSERT_TRUE(rig.run("usb_recover").ok());
  EXPECT_EQ(view().notice, "");
  EXPECT_TRUE(restored());
}

// A playback that still runs on the console when a link is made again, after
// a lost console or after the program was killed and started again, is ours
// once more: its notice is back, and its own stop ends it and puts every
// setting back. The band never hears it without a way out.
struct PlaybackBackCase {
  // Becomes the last part of the test's name, so it has to be unique in the list and may hold only
  // letters, digits and underscores.
  const char* name;
  const char* command;
  Json arguments;
  const char* stop;
  const char* notice;
  bool restarted;  // else the console was away for a while
};

class UsbPlaybackTakenBackTest : public UsbPlaybackTest, public ::testing::WithParamInterface<PlaybackBackCase> {
 protected:
  // The worker as the next start makes it: nothing but the journal on disk.
  void restart() {
    // Reads the file before the worker's state is wiped, and the journal below is set from this
    // copy rather than kept from memory. Anything the file failed to store is then really gone, as
    // after a true restart. The settings are left as they are.
    auto on_disk = parse_usb_session(journal_text());
    ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
    worker().link.reset();
    worker().owned = false;
    worker().listening = false;
    worker().journal = *on_disk;
    rig.parts.change([&](usb::View& v) {
      v = first_usb_view(worker().settings, true);
      v.searching = false;
      v.busy = false;
    });
  }
};

TEST_P(UsbPlaybackTakenBackTest, ItsStopEndsItAndPutsTheMixerBack) {
  const PlaybackBackCase& c = GetParam();
  const auto played = rig.run(c.command, c.arguments);
  ASSERT_TRUE(played.ok()) << played.error();
  if (c.restarted) {
    restart();
  } else {
    drop_mixer_link(worker(), "weg");
  }
  // Makes sure the session was really let go. Without this check, the ownership seen after
  // connecting could simply be left over from the start.
  ASSERT_FALSE(view().owned);
  ASSERT_TRUE(rig.connect().ok());
  // No command is given between connecting and this check: making the link is what takes the
  // running playback back.
  EXPECT_TRUE(worker().owned && worker().listening);
  const usb::View back = view();
  EXPECT_TRUE(back.owned && back.listening);
  // A session taken back must not be offered for recovery as well, because its own stop is the way
  // to end it.
  EXPECT_FALSE(back.recovery);
  EXPECT_EQ(back.notice, c.notice);
  EXPECT_EQ(back.sample_playing, std::string_view(c.command) == "usb_sample");
  EXPECT_EQ(back.reference_playing, std::string_view(c.command) == "usb_reference");

  const auto stopped = rig.run(c.stop);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // The log is not cleared in this test, so this also shows that neither the start nor taking the
  // session back sent a PLAY of its own.
  EXPECT_EQ(rig.mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(0)});
  EXPECT_EQ(view().notice, "");
  EXPECT_TRUE(worker().settings.takes.empty());
  EXPECT_TRUE(restored());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, UsbPlaybackTakenBackTest,
    ::testing::Values(
        PlaybackBackCase{"a_take_after_a_gap", "usb_play", {{"index", 3}, {"name", "R_1.wav"}}, "usb_stop",
                         take_playback_notice, false},
        PlaybackBackCase{"a_take_after_a_restart", "usb_play", {{"index", 3}, {"name", "R_1.wav"}}, "usb_stop",
                         take_playback_notice, true},
        PlaybackBackCase{"a_sample_after_a_restart", "usb_sample",
                         {{"name", "QMT_KICK01.wav"}, {"folder", "VELTAR-Samples"}}, "usb_sample_stop",
                         sample_playback_notice, true},
        PlaybackBackCase{"the_reference_tone_after_a_gap", "usb_reference",
                         {{"confirm", true}, {"expected_mixer", the_console}}, "usb_reference_stop",
                         reference_playback_notice, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The start is sent once; a console that does not take it is reported, and
// the routing stays journaled for the stop to restore.
TEST_F(UsbPlaybackTest, AnUnconfirmedStartIsNotSentAgain) {
  // The console still opens folders but ignores the choice of a file, so the reference attempt
  // further down gets as far as sending its second selection.
  rig.stick->ignore_file_selections(true);
  const auto start = clock.now();
  EXPECT_EQ(rig.run("usb_play", {{"index", 3}, {"name", "R_1.wav"}}).error(),
            "USB-bestandskeuze niet bevestigd; opdracht niet herhaald. Controleer de X32");
  // The command keeps looking for a confirmation for at least 1500 ms on the test's clock before
  // it gives up, while the selection is still sent once.
  EXPECT_GE(clock.now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), std::vector<OscValue>{i(3)});
  // Owned in spite of the error: the routing was already written, and the stop needs the session
  // to put it back.
  EXPECT_TRUE(worker().owned);
  ASSERT_TRUE(rig.run("usb_stop").ok());
  EXPECT_TRUE(restored());

  rig.mixer.clear_log();
  EXPECT_EQ(rig.run("usb_reference", {{"confirm", true}, {"expected_mixer", the_console}}).error(),
            "USB-referentiebestand niet bevestigd; geen tweede PLAY verstuurd");
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), (std::vector<OscValue>{i(1), i(4)}));
  EXPECT_EQ(worker().journal->kind, "reference");
  ASSERT_TRUE(rig.run("usb_reference_stop").ok());
  EXPECT_TRUE(restored());
}

// A console slower than one round trip names the reference file a few reads
// after the selection: the tone is still confirmed, and PLAY went once.
TEST_F(UsbPlaybackTest, TheReferenceFileNamedLateIsStillConfirmed) {
  rig.stick->name_selected_files_late(3);
  const auto played = rig.run("usb_reference", {{"confirm", true}, {"expected_mixer", the_console}});
  ASSERT_TRUE(played.ok()) << played.error();
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), (std::vector<OscValue>{i(1), i(4)}));
  EXPECT_EQ(file_name_proper(worker().journal->file), testing::reference_file);
  EXPECT_EQ(view().notice, reference_playback_notice);
  ASSERT_TRUE(rig.run("usb_reference_stop").ok());
  EXPECT_TRUE(restored());
}

// A command that has to be turned down with exactly this text. The optional step "before" puts the
// worker in a state that provokes the refusal; left out, it is null and is skipped.
struct RefusalCase {
  const char* name;
  const char* command;
  Json arguments;
  std::string refusal;
  std::function<void(UsbWorker&)> before = nullptr;
};

class UsbPlaybackRefusalTest : public UsbPlaybackTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UsbPlaybackRefusalTest, RefusesWithoutSelectingOrJournaling) {
  const auto& c = GetParam();
  if (c.before) c.before(worker());
  // Some cases place a journal in the worker first, so the check compares with this copy instead
  // of expecting none. A refusal may neither add a journal nor clear the one that is held.
  const auto journal_before = worker().journal;
  EXPECT_EQ(rig.run(c.command, c.arguments).error(), c.refusal);
  EXPECT_TRUE(rig.mixer.sets("/-action/recselect").empty());
  EXPECT_TRUE(rig.mixer.sets("/-stat/tape/state").empty());
  EXPECT_EQ(worker().journal, journal_before);
  EXPECT_FALSE(worker().owned);
}

const Json with_host(const char* host) {
  Json mixer = the_console;
  mixer["host"] = host;
  return mixer;
}

// The index must be a whole number in JSON that fits 32 bits: 3.0 is a fraction type, and
// 2147483648 is one more than the largest value, so both count as missing. Index 4 is valid but
// does not hold R_1.wav, which is reported as a changed folder. The confirmation must be the
// boolean true, so the text "ja" does not pass. A held journal of kind "record" blocks both a take
// and the reference tone, each with its own message.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsbPlaybackRefusalTest,
    ::testing::Values(
        RefusalCase{"play_fraction_index", "usb_play", {{"index", 3.0}, {"name", "R_1.wav"}}, "Bestand ontbreekt"},
        RefusalCase{
            "play_index_too_large", "usb_play", {{"index", 2147483648LL}, {"name", "R_1.wav"}}, "Bestand ontbreekt"},
        RefusalCase{"play_without_name", "usb_play", {{"index", 3}}, "Bestandsnaam ontbreekt"},
        RefusalCase{"play_moved_entry",
                    "usb_play",
                    {{"index", 4}, {"name", "R_1.wav"}},
                    "USB-map is gewijzigd; kies het bestand opnieuw"},
        RefusalCase{"play_with_a_journal_held",
                    "usb_play",
                    {{"index", 3}, {"name", "R_1.wav"}},
                    "Herstel eerst de vorige USB-sessie",
                    [](UsbWorker& w) { w.journal = Journal{1, "id", "record", "", {}, {}}; }},
        RefusalCase{"last_without_a_take", "usb_last", Json::object(), "Nog geen eigen USB-opname"},
        RefusalCase{"sample_other_name", "usb_sample", {{"name", "KICK01.wav"}}, "Ongeldige samplebestandsnaam"},
        RefusalCase{
            "sample_folder_not_text", "usb_sample", {{"name", "QMT_KICK01.wav"}, {"folder", 7}}, "Ongeldige samplemap"},
        RefusalCase{"sample_missing",
                    "usb_sample",
                    {{"name", "QMT_NONE01.wav"}},
                    "Gekoppeld sample ontbreekt in de USB-samplemap; geen ander bestand gekozen"},
        RefusalCase{"sample_stop_without_sample", "usb_sample_stop", Json::object(),
                    "Geen eigen sample actief; USB-opname of terugluisteren niet gestopt"},
        RefusalCase{"reference_unconfirmed",
                    "usb_reference",
                    {{"confirm", "ja"}, {"expected_mixer", the_console}},
                    "Bevestig de USB-referentietoon; je bestaande USB-luisterniveaus blijven staan"},
        RefusalCase{"reference_other_host",
                    "usb_reference",
                    {{"confirm", true}, {"expected_mixer", with_host("192.168.1.40")}},
                    "Recorder en Draumel gebruiken niet dezelfde bevestigde mixer"},
        RefusalCase{"reference_without_mixer",
                    "usb_reference",
                    {{"confirm", true}},
                    "Recorder en Draumel gebruiken niet dezelfde bevestigde mixer"},
        RefusalCase{"reference_while_journal_held",
                    "usb_reference",
                    {{"confirm", true}, {"expected_mixer", the_console}},
                    "Stop de vorige USB-sessie en herstel de USB-instellingen",
                    [](UsbWorker& w) { w.journal = Journal{1, "id", "record", "", {}, {}}; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReferenceCase {
  const char* name;
  const char* reported_model;  // what the console says it is
  Json expected_mixer;
  std::vector<std::string> top;  // the top folder's listing
  // The selections expected in this order; empty when the command has to refuse, since a refusal
  // may not touch the console's selection.
  std::vector<OscValue> selections;
  // Left empty when the tone has to play. Otherwise the test ends after comparing this text.
  std::string refusal = "";
};

// Does not build on the playback fixture, which connects in its constructor: here the folder list
// and the console's identity differ for each case and must be in place before the link is made.
class UsbReferenceTest : public ::testing::TestWithParam<ReferenceCase> {
 protected:
  ManualClock clock;
};

TEST_P(UsbReferenceTest, PlaysOnlyForTheConfirmedMixerAndChangesNoSetting) {
  const auto& c = GetParam();
  testing::FakeUsbTree tree = testing::default_usb_tree();
  tree[""] = c.top;
  UsbConsoleRig rig(clock, UsbConsoleRigOptions{.tree = tree});
  rig.mixer.set_identity({"FOH", c.reported_model, "4.06"});
  ASSERT_TRUE(rig.connect().ok());
  const auto played = rig.run("usb_reference", {{"confirm", true}, {"expected_mixer", c.expected_mixer}});
  EXPECT_EQ(rig.mixer.sets("/-action/recselect"), c.selections);
  // On this console a message without arguments asks for a value and one with an argument sets it.
  // Reading the aux channels is therefore allowed, while any single-value set to them fails the
  // test, also in the refused cases.
  for (const auto& datagram : rig.mixer.received()) {
    const auto& address = datagram.message->address;
    EXPECT_FALSE(address.starts_with("/auxin/") && datagram.message->arguments.size() == 1) << address;
  }
  if (!c.refusal.empty()) {
    EXPECT_EQ(played.error(), c.refusal);
    return;
  }
  ASSERT_TRUE(played.ok()) << played.error();
  UsbWorker& worker = rig.parts.worker;
  EXPECT_EQ(worker.journal->kind, "reference");
  // No settings are journaled because none are changed, so the stop has only the tape and the
  // journal itself to deal with.
  EXPECT_TRUE(worker.journal->groups.empty());
  EXPECT_EQ(file_name_proper(worker.journal->file), testing::reference_file);
  EXPECT_EQ(rig.parts.view().notice, reference_playback_notice);
  ASSERT_TRUE(poll_tape_status(worker).ok());
  EXPECT_TRUE(rig.parts.view().reference_playing);

  EXPECT_EQ(rig.run("usb_sample_stop").error(), "Geen eigen sample actief; USB-opname of terugluisteren niet gestopt");
  ASSERT_TRUE(rig.run("usb_reference_stop").ok());
  EXPECT_EQ(rig.parts.view().notice, "");
  EXPECT_FALSE(worker.journal.has_value());
  EXPECT_EQ(read_text_file(rig.folder.path() / usb_session_file_name), "null");
}

Json console_as(const char* model) {
  Json mixer = the_console;
  mixer["model"] = model;
  return mixer;
}

// The sample folder stands first, which is why the cases using this list begin with selection 1.
const std::vector<std::string> default_top{"[VELTAR-Samples]", "[Shows]", "R_1.wav"};

// A console that reports X32COMPACT matches the short code X32C, while M32 against X32 is refused.
// With the file in the open folder at place 2, it is selected directly and no folder is entered.
// Two files of that name in one list are ambiguous, so nothing is selected, even though the sample
// folder is listed between them.
INSTANTIATE_TEST_SUITE_P(
    Mixers, UsbReferenceTest,
    ::testing::Values(
        // entering the sample folder (1), then the file (4) there
        ReferenceCase{"same_mixer", "X32", the_console, default_top, {i(1), i(4)}},
        ReferenceCase{"short_model_code", "X32COMPACT", console_as("X32C"), default_top, {i(1), i(4)}},
        ReferenceCase{
            "in_the_current_folder", "X32", the_console, {"[VELTAR-Samples]", testing::reference_file}, {i(2)}},
        ReferenceCase{"other_model",
                      "X32",
                      console_as("M32"),
                      default_top,
                      {},
                      "Recorder en Draumel gebruiken niet dezelfde bevestigde mixer"},
        ReferenceCase{"two_copies",
                      "X32",
                      the_console,
                      {testing::reference_file, "[VELTAR-Samples]", testing::reference_file},
                      {},
                      "Zet QMT_REFERENTIE_-20dBFS.wav in de map VELTAR-Samples op de USB-stick; er is geen andere "
                      "opname gekozen"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
