/*
 * Drives the USB recording commands of a worker against a fake mixer and checks what reaches the
 * console, the disk and the view. A start puts a journal on disk, routes the recorder inputs,
 * sends tape state 4 and waits for the new file name; a stop sends 0, saves the take and puts the
 * old routing back from the journal. Tests call the worker's steps directly on their own thread:
 * commands, songs, polls and reconnect attempts, with a manual clock for time. The fixture
 * connects first, and its mixer log, temp folder and worker are shared by the helpers. Restart
 * tests build a second worker on the same folder, mixer and journal, leaving the first one as the
 * killed program.
 */
#include "core/src/usb/usb_recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb/usb_session_take_back.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb/usb_worker_loop.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_tape.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/support/journal_first_watch.h"
#include "tests/support/osc_int.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::RecorderFault;
using testing::TempFolder;
using testing::UsbTestParts;

// The source and position of both recorder inputs. The fixture puts them on 20 and a take moves
// them to 1, 2 and 8, so reading 20 again proves a restore and not a value that happened to match.
const char* const recorder_routing_paths[] = {"/outputs/rec/01/src", "/outputs/rec/01/pos", "/outputs/rec/02/src",
                                              "/outputs/rec/02/pos"};

using testing::i;

// A worker connected to a fake mixer with a USB recorder; the recorder's
// inputs start on other sources. The fake counts routing sets that arrive
// while no journal is on disk.
class UsbRecordingTest : public ::testing::Test {
 protected:
  // The port has to be known and the steps installed before the connect, since the tests start
  // from a worker that is already linked.
  UsbRecordingTest() {
    for (const char* path : recorder_routing_paths) mixer.set(path, i(20));
    // The name of an earlier recording. A start has to see it change before it counts a file as
    // its own; the first take then lands in R_1 and the next in R_2.
    mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_0.wav"));
    parts.use_mixer_port(mixer.endpoint().port);
    parts.worker.settings.mode = Mode::usb;
    parts.worker.take_steps = usb_recording_steps();
    // An ASSERT cannot be used in a constructor because it returns from the function, so a failed
    // connect is reported here and the test body still runs.
    EXPECT_TRUE(connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt).ok());
    // Empties the log so that the exact lists and counts in the tests hold what the test itself
    // caused, without traffic from the connect.
    mixer.clear_log();
  }

  // Runs the command to its end before returning, so the worker, the view and the files can be
  // read right after it without waiting. Without arguments it passes an empty object, which leaves
  // the title out.
  Status run(const char* name, Json arguments = Json::object()) {
    return run_usb_command(parts.worker, name, arguments);
  }

  // A finished restore shows in three places: the mixer has its old values, the session file holds
  // the text "null" instead of being deleted, and the worker has no journal in memory. It looks at
  // the fixture's own worker, so it does not serve tests that finish the take in a second one.
  void expect_routing_restored() {
    for (const char* path : recorder_routing_paths) EXPECT_EQ(*mixer.value(path), i(20)) << path;
    EXPECT_EQ(testing::read_text_file(folder.path() / usb_session_file_name), "null");
    EXPECT_FALSE(parts.worker.journal.has_value());
  }

  // Titles in the order the takes were saved, oldest first, so comparing the whole list also
  // checks the order and that nothing was saved twice.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& take : parts.worker.settings.takes) out.push_back(take.title);
    return out;
  }

  // Following is held twice, in the worker's title state and in the flag shared through the
  // handle. Both are set here so the two agree before the first song arrives.
  void follow_songs() {
    parts.worker.titles.following = true;
    parts.handle->follow->store(true);
  }
  // Raises the event number first, so two calls never announce the same event, and stamps the song
  // with the current manual time so it counts as fresh.
  void song(const char* title) {
    ++event;
    run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", event, title, 1, 60}, clock.now()});
  }

  // Members are built in this order and destroyed in reverse, and the order matters: the journal
  // watch needs the folder's path, the mixer needs the watch's observer, the recorder needs the
  // mixer, and the parts and timers need the clock. Moving one above what it uses would read an
  // object that does not exist yet.
  TempFolder folder;
  // The filter limits the count to the recorder's routing addresses, so other sets sent while no
  // journal exists do not count against the rule.
  testing::JournalFirstWatch journal_first{folder.path() / usb_session_file_name, [](std::string_view address) {
                                             return address.starts_with("/outputs/rec/");
                                           }};
  FakeMixer mixer{FakeMixerOptions{.on_datagram = journal_first.observer()}};
  std::shared_ptr<testing::FakeUsbRecorder> recorder = testing::add_usb_recorder(mixer);
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
  UsbWorkerTimers timers{clock.now(), clock.now(), 0};
  // Number of the last announced song; song() raises it before use, so the first one gets 1. A
  // test that makes its own songs has to raise it as well.
  std::uint64_t event = 0;
};

TEST_F(UsbRecordingTest, ARecordingBecomesATakeAndTheRoutingComesBack) {
  const auto started = run("usb_record", {{"title", "Intro"}});
  ASSERT_TRUE(started.ok()) << started.error();
  // The journal holds the old sources. Had a routing set gone out first, a crash at that moment
  // would leave the console rerouted with nothing on disk to restore from.
  EXPECT_EQ(journal_first.sets_before_journal(), 0);
  // Comparing with a list of one value also proves that the set was sent once and not repeated.
  EXPECT_EQ(mixer.sets("/outputs/rec/01/src"), std::vector<OscValue>{i(1)});
  EXPECT_EQ(mixer.sets("/outputs/rec/01/pos"), std::vector<OscValue>{i(8)});
  EXPECT_EQ(mixer.sets("/outputs/rec/02/src"), std::vector<OscValue>{i(2)});
  EXPECT_EQ(mixer.sets("/outputs/rec/02/pos"), std::vector<OscValue>{i(8)});
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(4)});
  EXPECT_EQ(parts.worker.journal->file, "/VELTAR/R_1.wav");
  // The journal is on disk before the recording starts, when the new name cannot be known yet, so
  // it has to be written again once the recorder reports the file. This checks that second write.
  EXPECT_NE(testing::read_text_file(folder.path() / usb_session_file_name).find("/VELTAR/R_1.wav"), std::string::npos);
  EXPECT_EQ(parts.view().notice, recording_notice);
  EXPECT_TRUE(parts.worker.owned);

  // Without this the 4 of the start would still be in the log and the list below could not be just
  // the 0 of the stop.
  mixer.clear_log();
  const auto stopped = run("usb_stop");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(0)});
  EXPECT_EQ(titles(), std::vector<std::string>{"Intro"});
  ASSERT_TRUE(parts.view().last.has_value());
  EXPECT_EQ(parts.view().last->file, "/VELTAR/R_1.wav");
  EXPECT_EQ(parts.view().notice, "");
  EXPECT_FALSE(parts.worker.owned);
  // Reads the settings back from disk, because a take kept in memory alone would be lost at the
  // next start.
  auto saved = parse_usb_settings(testing::read_text_file(folder.path() / usb_settings_file_name));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->takes.size(), 1u);
  expect_routing_restored();
}

TEST_F(UsbRecordingTest, ATitleIsCheckedAndDefaults) {
  // A title of 321 characters and one with the control character 0x7f are both refused before the
  // recorder hears anything, which the empty tape log confirms.
  EXPECT_EQ(run("usb_record", {{"title", std::string(321, 'a')}}).error(), "Ongeldige titel");
  EXPECT_EQ(run("usb_record", {{"title", "a\x7f"}}).error(), "Ongeldige titel");
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  // No title argument at all is not an error: the take gets the default name.
  ASSERT_TRUE(run("usb_record").ok());
  ASSERT_TRUE(run("usb_stop").ok());
  EXPECT_EQ(titles(), std::vector<std::string>{"USB-opname"});
}

TEST_F(UsbRecordingTest, ThreeSongsGiveThreeTakesEachRestoredBeforeTheNext) {
  parts.worker.titles.following = true;
  parts.handle->follow->store(true);
  // These timers and the event counter below hide the fixture's members of the same names. song()
  // would keep using the fixture's, so this test calls run_song_step itself and does not mix the
  // two.
  UsbWorkerTimers timers{clock.now(), clock.now(), 0};
  // the first title only sets where the show stands; the songs after it start takes
  const char* songs[] = {"Soundcheck", "Een", "Twee", "Drie"};
  std::uint64_t event = 1;
  // Four songs give three starts: "Soundcheck" starts nothing, "Een" starts a take, "Twee" and
  // "Drie" each stop the running take and start their own. The usb_stop after the loop ends the
  // last one.
  for (const char* title : songs) {
    run_song_step(parts.worker, timers, {Song{"veltar-recorder-1", "s", event, title, 1, 60}, clock.now()});
    ++event;
    EXPECT_EQ(parts.view().error, "") << title;
  }
  ASSERT_TRUE(run("usb_stop").ok());
  EXPECT_EQ(titles(), (std::vector<std::string>{"Een", "Twee", "Drie"}));
  // each take routed once and restored once, in turn
  EXPECT_EQ(mixer.sets("/outputs/rec/01/src"), (std::vector<OscValue>{i(1), i(20), i(1), i(20), i(1), i(20)}));
  // Start and stop alternate, 4 then 0 three times over: no take starts while the one before it
  // still runs.
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), (std::vector<OscValue>{i(4), i(0), i(4), i(0), i(4), i(0)}));
  expect_routing_restored();
}

TEST_F(UsbRecordingTest, ARecorderThatStaysPausedIsReportedAndKeptForTheStop) {
  // The recorder takes the record command but stays paused, so the start never sees the state it
  // asked for.
  recorder->fault = RecorderFault::stays_paused;
  const auto started = run("usb_record", {{"title", "X"}});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "USB-opdracht niet bevestigd; niet opnieuw verstuurd. Controleer de X32");
  // One set, although it was not confirmed: a start that repeated it could set off a second
  // recording, and the message promises that it does not.
  EXPECT_EQ(mixer.sets("/-stat/tape/state").size(), 1u);
  // An unconfirmed start still counts as ours and the routing stays on the recorder, because the
  // tape may be running after all. Undoing it here could cut into a recording.
  EXPECT_TRUE(parts.worker.owned);
  EXPECT_EQ(*mixer.value("/outputs/rec/01/src"), i(1));
  // the journal names no file: the stop refuses while the tape runs ...
  EXPECT_EQ(run("usb_stop").error(),
            "USB-bestand is extern gewisseld of niet bevestigd; niet gestopt. Stop zo nodig op de X32 en kies "
            "Herstel USB-instellingen");
  // ... and restores once it was stopped on the mixer
  mixer.set("/-stat/tape/state", i(0));
  ASSERT_TRUE(run("usb_stop").ok());
  // Without a file name in the journal there is nothing to save as a take, so this stop only
  // restores.
  EXPECT_TRUE(parts.worker.settings.takes.empty());
  expect_routing_restored();
}

TEST_F(UsbRecordingTest, AFileNameThatNeverChangesIsReported) {
  // The tape does run, but its file keeps reading R_0, so the start cannot tell which file is its
  // own.
  recorder->fault = RecorderFault::keeps_old_file;
  const auto started = run("usb_record", {{"title", "X"}});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(
      started.error(),
      "USB neemt op, maar de nieuwe bestandsnaam is niet bevestigd. Stop zo nodig op de X32; niet opnieuw starten");
  // The name stays empty instead of falling back to the old R_0, which would later save an earlier
  // recording as this take.
  EXPECT_EQ(parts.worker.journal->file, "");
  EXPECT_EQ(mixer.sets("/-stat/tape/state").size(), 1u);
}

TEST_F(UsbRecordingTest, WithoutAStickNothingIsJournaledOrWritten) {
  // The stick is checked before the first write, so a refused start leaves no journal and no
  // routing to restore.
  mixer.set("/-stat/usbmounted", i(0));
  EXPECT_EQ(run("usb_record").error(), "Geen USB-stick in de X32");
  EXPECT_FALSE(parts.worker.journal.has_value());
  EXPECT_TRUE(mixer.sets("/outputs/rec/01/src").empty());
}

// The poll reports the loss but restores nothing itself: the routing stays on 1 and the journal is
// kept, so a later command can still put the old values back.
TEST_F(UsbRecordingTest, AStickPulledDuringTheRecordingKeepsTheJournal) {
  ASSERT_TRUE(run("usb_record").ok());
  mixer.set("/-stat/usbmounted", i(0));
  mixer.set("/-stat/tape/state", i(0));
  // Called directly and not through run_periodic_poll, because the text comes back in its status.
  EXPECT_EQ(poll_tape_status(parts.worker).error(), stick_removed_text);
  EXPECT_TRUE(parts.worker.journal.has_value());
  EXPECT_EQ(*mixer.value("/outputs/rec/01/src"), i(1));
}

TEST_F(UsbRecordingTest, AnotherMixerIdentityKeepsTheRoutingAndTheJournal) {
  ASSERT_TRUE(run("usb_record", {{"title", "X"}}).ok());
  // The link stays up and no reconnect happens, so the stop itself has to notice that another
  // console now answers.
  mixer.set_identity({"Andere", "X32", "4.06"});
  mixer.clear_log();
  const auto stopped = run("usb_stop");
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "Mixeridentiteit veranderd; USB-opdracht geblokkeerd");
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  EXPECT_TRUE(mixer.sets("/outputs/rec/01/src").empty());
  // The old values in the journal belong to the first console. Writing them here would change the
  // routing of a different one, so the sets stay out and the journal is kept.
  EXPECT_EQ(*mixer.value("/outputs/rec/01/src"), i(1));
  EXPECT_TRUE(parts.worker.journal.has_value());
}

TEST_F(UsbRecordingTest, AnIgnoredRoutingSetIsUndoneAtOnce) {
  // The set of the second input arrives but the value stays 20. By then the first input is already
  // on its new source, so the failed start has something to undo.
  mixer.ignore_sets("/outputs/rec/02/src");
  const auto started = run("usb_record");
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  EXPECT_FALSE(parts.worker.owned);
  // One set in total: the start does not repeat the ignored one, and the undo sends nothing to a
  // path that still reads its old value.
  EXPECT_EQ(mixer.sets("/outputs/rec/02/src").size(), 1u);
  expect_routing_restored();
}

// How long closing may take is the end-to-end test's: the mixer's replies
// are awaited in real time, which the manual clock never sees.
TEST_F(UsbRecordingTest, ClosingStopsTheRecordingAndRestores) {
  ASSERT_TRUE(run("usb_record", {{"title", "Laatste"}}).ok());
  // The stop flag is up before the closing step runs, so the stop command and the restore inside
  // it have to complete with the flag already set.
  parts.worker.stop->store(true);
  run_closing_step(parts.worker);
  EXPECT_EQ(parts.view().error, "");
  EXPECT_EQ(titles(), std::vector<std::string>{"Laatste"});
  expect_routing_restored();
}

TEST_F(UsbRecordingTest, RecoverRestoresAJournalLeftBehind) {
  // Used as a way to leave a journal behind: the start fails after the routing was changed and
  // does not undo it.
  recorder->fault = RecorderFault::stays_paused;
  ASSERT_FALSE(run("usb_record").ok());
  mixer.set("/-stat/tape/state", i(0));
  parts.worker.owned = false;  // as after a restart
  ASSERT_TRUE(run("usb_recover").ok());
  expect_routing_restored();
}

// A poll lost to a wifi gap drops the link in the middle of a take; the
// reconnect finds the take still running and takes it back with following as
// it was, so the next song ends it as usual.
TEST_F(UsbRecordingTest, ATakeRunningThroughAWifiGapStaysOurs) {
  follow_songs();
  song("Soundcheck");
  song("Een");
  ASSERT_TRUE(parts.worker.owned);
  ASSERT_EQ(parts.worker.journal->file, "/VELTAR/R_1.wav");

  // silent through the three tries of one question, just over a second
  mixer.set_silent(true);
  // One poll that gets no answer is enough to drop the link; the checks below see the session
  // leave the view while the journal stays for the reconnect.
  run_periodic_poll(parts.worker, timers);
  mixer.set_silent(false);
  ASSERT_FALSE(parts.worker.link.has_value());
  EXPECT_FALSE(parts.view().owned);
  EXPECT_EQ(parts.view().notice, "");

  // The reconnect compares the console with the journal: the tape still records R_1, so ownership,
  // title, notice and following come back together and no recovery is offered.
  run_attempt_step(parts.worker, timers);
  usb::View view = parts.view();
  EXPECT_TRUE(view.connected);
  EXPECT_TRUE(view.owned);
  EXPECT_FALSE(view.recovery);
  EXPECT_EQ(view.title, "Een");
  EXPECT_EQ(view.notice, recording_notice);
  EXPECT_TRUE(parts.worker.follow->load());

  song("Twee");
  EXPECT_EQ(parts.view().error, "");
  EXPECT_EQ(titles(), std::vector<std::string>{"Een"});
  // 4 starts "Een", 0 ends it and the second 4 starts "Twee". The gap added no set, so taking the
  // take back sends no tape command.
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), (std::vector<OscValue>{i(4), i(0), i(4)}));
  EXPECT_EQ(parts.worker.journal->file, "/VELTAR/R_2.wav");
  EXPECT_TRUE(parts.worker.owned);
}

TEST_F(UsbRecordingTest, AfterTheGapATakeThatIsNoLongerOursStaysForRecovery) {
  follow_songs();
  song("Soundcheck");
  song("Een");
  mixer.set_silent(true);
  run_periodic_poll(parts.worker, timers);
  mixer.set_silent(false);
  // meanwhile someone recorded another file on the console
  mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_9.wav"));
  run_attempt_step(parts.worker, timers);
  EXPECT_TRUE(parts.view().connected);
  EXPECT_FALSE(parts.worker.owned);
  EXPECT_TRUE(parts.view().recovery);
}

// A take cut off by a fault reaches the history with its title once its
// journal is recovered: the console lost with the take stopped on it in the
// gap, or the program killed with the take still running.
TEST_F(UsbRecordingTest, ATakeCutOffByALostConsoleIsSavedWithItsTitleAtTheRecover) {
  follow_songs();
  song("Soundcheck");
  song("Een");
  ASSERT_TRUE(parts.worker.owned);
  EXPECT_EQ(parts.view().notice, recording_notice);
  mixer.set_silent(true);
  run_periodic_poll(parts.worker, timers);
  mixer.set_silent(false);
  EXPECT_EQ(parts.view().notice, "");    // the session ended with the link
  mixer.set("/-stat/tape/state", i(0));  // stopped on the console in the gap
  run_attempt_step(parts.worker, timers);
  ASSERT_TRUE(parts.view().connected);
  EXPECT_FALSE(parts.worker.owned);
  EXPECT_TRUE(parts.view().recovery);
  EXPECT_EQ(parts.view().notice, "");

  // The journal still has the file and the title, so the recover can save the take after the fact
  // and then restores the routing.
  ASSERT_TRUE(run("usb_recover").ok());
  EXPECT_EQ(titles(), std::vector<std::string>{"Een"});
  ASSERT_TRUE(parts.view().last.has_value());
  EXPECT_EQ(parts.view().last->title, "Een");
  expect_routing_restored();
}

// The program killed mid-take: the next start finds the journal, and once the
// tape is stopped its recover saves the take under `expected_title`. An older
// program's journal has no title (`keep_title` false).
struct KilledTakeCase {
  // Becomes the last part of the test's name, where googletest accepts letters, digits and
  // underscores, and has to be unique within its suite.
  const char* name;
  bool keep_title;
  const char* expected_title;
};

class UsbKilledTakeTest : public UsbRecordingTest, public ::testing::WithParamInterface<KilledTakeCase> {};

// The first worker is never stopped, so its session file and the rerouted console are what a
// killed program leaves behind.
TEST_P(UsbKilledTakeTest, IsSavedAtTheRecover) {
  ASSERT_TRUE(run("usb_record", {{"title", "Intro"}}).ok());
  auto on_disk = parse_usb_session(testing::read_text_file(folder.path() / usb_session_file_name));
  // The result wraps an optional: the file has to parse, and it also has to contain a journal.
  ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
  EXPECT_EQ((*on_disk)->title, "Intro");
  // Changes the parsed copy and not the file, which still has the title. The case works because
  // the next worker goes by the journal it is handed.
  if (!GetParam().keep_title) (*on_disk)->title.reset();

  // the next start: a worker of its own with the journal it finds on disk
  UsbTestParts next{folder.path(), clock, parts.worker.settings, *on_disk};
  next.use_mixer_port(mixer.endpoint().port);
  next.worker.take_steps = usb_recording_steps();
  ASSERT_TRUE(connect_mixer(next.worker, "127.0.0.1", true, std::nullopt).ok());
  EXPECT_FALSE(run_usb_command(next.worker, "usb_recover", Json::object()).ok());  // still recording
  mixer.set("/-stat/tape/state", i(0));
  const auto recovered = run_usb_command(next.worker, "usb_recover", Json::object());
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  // The settings handed over had no takes, since the first worker never stopped its own, so this
  // one take comes from the recover.
  ASSERT_EQ(next.worker.settings.takes.size(), 1u);
  EXPECT_EQ(next.worker.settings.takes[0].title, GetParam().expected_title);
  EXPECT_EQ(next.worker.settings.takes[0].file, "/VELTAR/R_1.wav");
  auto saved = parse_usb_settings(testing::read_text_file(folder.path() / usb_settings_file_name));
  ASSERT_TRUE(saved.ok());
  ASSERT_EQ(saved->takes.size(), 1u);
  EXPECT_EQ(saved->takes[0].title, GetParam().expected_title);
  // Checked path by path, because expect_routing_restored looks at the first worker, which still
  // holds its journal.
  for (const char* path : recorder_routing_paths) EXPECT_EQ(*mixer.value(path), i(20)) << path;
}

INSTANTIATE_TEST_SUITE_P(Journals, UsbKilledTakeTest,
                         ::testing::Values(KilledTakeCase{"with_its_title", true, "Intro"},
                                           KilledTakeCase{"of_an_older_program_under_its_file", false,
                                                          "/VELTAR/R_1.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program killed mid-take and started again beside another console: its
// recover or stop is refused before anything is kept, so LAATSTE NUMMER can
// never name the take on that console's stick; back on the console of the
// take the same command saves it once and restores.
class UsbTakeOnAnotherConsoleTest : public UsbRecordingTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is the command name: recover and stop have to behave the same here, both in
// refusing and in saving.
TEST_P(UsbTakeOnAnotherConsoleTest, IsKeptOnlyOnItsOwnConsole) {
  ASSERT_TRUE(run("usb_record", {{"title", "Intro"}}).ok());
  auto on_disk = parse_usb_session(testing::read_text_file(folder.path() / usb_session_file_name));
  ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
  // With the tape stopped, the console's identity is the one reason left to refuse; a running tape
  // would be refused with another text.
  mixer.set("/-stat/tape/state", i(0));
  // Counts the takes on disk. A missing settings file means none were saved, while an unreadable
  // one gives 99, which matches neither the 0 nor the 1 expected below.
  const auto saved_takes = [&]() -> std::size_t {
    const auto path = folder.path() / usb_settings_file_name;
    if (!std::filesystem::exists(path)) return 0;
    auto saved = parse_usb_settings(testing::read_text_file(path));
    return saved.ok() ? saved->takes.size() : 99;
  };

  UsbTestParts next{folder.path(), clock, parts.worker.settings, *on_disk};
  next.use_mixer_port(mixer.endpoint().port);
  next.worker.take_steps = usb_recording_steps();
  mixer.set_identity({.name = "Monitor"});
  ASSERT_TRUE(connect_mixer(next.worker, "127.0.0.1", true, std::nullopt).ok());
  // Cleared after the connect, so the empty routing lists below speak for the refused command.
  mixer.clear_log();
  const auto refused = run_usb_command(next.worker, GetParam(), Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), other_mixer_journal_text);
  EXPECT_TRUE(next.worker.settings.takes.empty());
  EXPECT_FALSE(next.worker.settings.last.has_value());
  EXPECT_FALSE(next.view().last.has_value());
  EXPECT_EQ(saved_takes(), 0u);
  // The refusal must not use up the journal: it is what lets the same command succeed further
  // down.
  EXPECT_TRUE(next.worker.journal.has_value());
  for (const char* path : recorder_routing_paths) EXPECT_TRUE(mixer.sets(path).empty()) << path;

  // Back to the default identity. The worker connects again and repeats the command with the
  // journal it kept through the refusal.
  mixer.set_identity({});
  ASSERT_TRUE(connect_mixer(next.worker, "127.0.0.1", true, std::nullopt).ok());
  const auto recovered = run_usb_command(next.worker, GetParam(), Json::object());
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  ASSERT_EQ(next.worker.settings.takes.size(), 1u);
  EXPECT_EQ(next.worker.settings.takes[0].title, "Intro");
  ASSERT_TRUE(next.view().last.has_value());
  EXPECT_EQ(next.view().last->file, "/VELTAR/R_1.wav");
  EXPECT_EQ(saved_takes(), 1u);
  for (const char* path : recorder_routing_paths) EXPECT_EQ(*mixer.value(path), i(20)) << path;
}

INSTANTIATE_TEST_SUITE_P(Commands, UsbTakeOnAnotherConsoleTest, ::testing::Values("usb_recover", "usb_stop"),
                         [](const auto& info) { return std::string(info.param); });

// The program killed mid-take and started again: a console that still
// records the journal's file gives the take back to the new program, whose
// stop saves it once with its title and restores. A tape that runs anything
// else is left alone, with the notice saying to stop it on the console first;
// another console's tape changes nothing.
struct RestartCase {
  const char* name;
  // Runs between the kill and the next start. It may change the console or the journal that the
  // new worker is handed.
  std::function<void(FakeMixer&, Journal&)> meanwhile;
  bool taken_back;
  const char* notice;  // before the stop
};

class UsbRestartedTakeTest : public UsbRecordingTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(UsbRestartedTakeTest, IsTakenBackOnlyWhenTheConsoleStillRecordsIt) {
  const RestartCase& c = GetParam();
  ASSERT_TRUE(run("usb_record", {{"title", "Intro"}}).ok());
  auto on_disk = parse_usb_session(testing::read_text_file(folder.path() / usb_session_file_name));
  ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
  // Gets the parsed journal, not the file, so a case can pretend the journal is another console's
  // by altering its identity.
  c.meanwhile(mixer, **on_disk);

  UsbTestParts next{folder.path(), clock, parts.worker.settings, *on_disk};
  next.use_mixer_port(mixer.endpoint().port);
  next.worker.take_steps = usb_recording_steps();
  ASSERT_TRUE(connect_mixer(next.worker, "127.0.0.1", true, std::nullopt).ok());
  mixer.clear_log();
  // Copied before the stop, so the title can still be checked against what the view showed right
  // after the connect.
  const usb::View view = next.view();
  EXPECT_EQ(next.worker.owned, c.taken_back);
  EXPECT_EQ(view.owned, c.taken_back);
  EXPECT_EQ(view.recovery, !c.taken_back);
  EXPECT_FALSE(view.listening);
  EXPECT_EQ(view.notice, c.notice);
  if (!c.taken_back) {
    // The foreign journal gets this text as well: its tape is still running, and that is reported
    // ahead of the identity. With the tape stopped, UsbTakeOnAnotherConsoleTest sees the identity
    // text instead.
    EXPECT_EQ(run_usb_command(next.worker, "usb_stop", Json::object()).error(), tape_busy_text);
    EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
    EXPECT_TRUE(mixer.sets("/outputs/rec/01/src").empty());
    EXPECT_TRUE(next.worker.journal.has_value());
    return;
  }
  EXPECT_EQ(view.title, "Intro");

  const auto stopped = run_usb_command(next.worker, "usb_stop", Json::object());
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // A single 0 ends the take whether the tape was recording or paused in between.
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(0)});
  EXPECT_FALSE(next.worker.owned);
  EXPECT_EQ(next.view().notice, "");
  auto saved = parse_usb_settings(testing::read_text_file(folder.path() / usb_settings_file_name));
  ASSERT_TRUE(saved.ok());
  ASSERT_EQ(saved->takes.size(), 1u);
  EXPECT_EQ(saved->takes[0].title, "Intro");
  EXPECT_EQ(saved->takes[0].file, "/VELTAR/R_1.wav");
  for (const char* path : recorder_routing_paths) EXPECT_EQ(*mixer.value(path), i(20)) << path;
  EXPECT_EQ(testing::read_text_file(folder.path() / usb_session_file_name), "null");
}

// The first case keeps state 4 and file R_1 as the start left them. Paused (3) with the same file
// still counts as the take; playing (2) or another file does not. A foreign journal gets the
// notice of an interrupted session, not the advice to stop the tape first.
INSTANTIATE_TEST_SUITE_P(
    Consoles, UsbRestartedTakeTest,
    ::testing::Values(
        RestartCase{"still_recording_the_take", [](FakeMixer&, Journal&) {}, true, recording_notice},
        RestartCase{"recording_paused", [](FakeMixer& m, Journal&) { m.set("/-stat/tape/state", i(3)); }, true,
                    recording_notice},
        RestartCase{"recording_another_file",
                    [](FakeMixer& m, Journal&) { m.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_9.wav")); },
                    false, stop_on_console_first_notice},
        RestartCase{"playing_the_take_back", [](FakeMixer& m, Journal&) { m.set("/-stat/tape/state", i(2)); }, false,
                    stop_on_console_first_notice},
        RestartCase{"of_another_console", [](FakeMixer&, Journal& j) { j.identity += "x"; }, false,
                    interrupted_usb_session_notice}),
    [](const auto& info) { return std::string(info.param.name); });


// Songs announced while the console is away: when the link comes back,
// following is on again and the latest of them starts its take at once, after
// the take that ran through the gap is saved under its own title.
struct GapCase {
  const char* name;
  bool recording_before;  // a take ran when the console went
  bool queued;            // handled only after the reconnect, over a second old
  bool switched_off;      // the band switched following off in the gap
};

class UsbSongGapTest : public UsbRecordingTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(UsbSongGapTest, TheLatestSongOfTheGapGetsOneTakeWhenTheConsoleIsBack) {
  const GapCase& c = GetParam();
  parts.worker.settings.mode = Mode::both;
  follow_songs();
  song("Soundcheck");
  if (c.recording_before) song("Een");
  mixer.set_silent(true);
  run_periodic_poll(parts.worker, timers);
  mixer.set_silent(false);
  ASSERT_FALSE(parts.worker.link.has_value());
  // Losing the link turns the shared flag off by itself. The reconnect has to tell that apart from
  // the band switching it off, which the next line does in one case.
  EXPECT_FALSE(parts.handle->follow->load());
  if (c.switched_off) take_following_switch(parts.worker, false);

  // Built by hand because song() stamps and handles a song in one go, while here the time of
  // announcing and the time of handling differ.
  std::vector<usb_message::Title> gap_songs;
  for (const char* title : {"Twee", "Drie"}) {
    ++event;
    gap_songs.push_back({Song{"veltar-recorder-1", "s", event, title, 1, 60}, clock.now()});
    clock.advance(1s);
  }
  // Handled while there is no link, so no take can start yet; the worker has to remember the
  // latest song until the console is back.
  if (!c.queued) {
    for (const auto& gap_song : gap_songs) run_song_step(parts.worker, timers, gap_song);
  }
  // At the reconnect "Twee" is 4 s old and "Drie" 3 s: 1 s passes after each announcement and 2 s
  // more here.
  clock.advance(2s);
  run_attempt_step(parts.worker, timers);
  // Comes after the attempt, since a take can start only over a restored link. In the queued case
  // no song of the gap has been handled yet, so the call is made again once both have been.
  start_gap_song(parts.worker, timers);
  if (c.queued) {
    for (const auto& gap_song : gap_songs) run_song_step(parts.worker, timers, gap_song);
    start_gap_song(parts.worker, timers);
  }

  ASSERT_TRUE(parts.view().connected);
  EXPECT_EQ(parts.view().error, "");
  // The band's switch wins over the automatic return of following: no gap song starts, and a take
  // that ran before the gap simply goes on as ours.
  if (c.switched_off) {
    EXPECT_FALSE(parts.handle->follow->load());
    EXPECT_EQ(parts.worker.owned, c.recording_before);
    return;
  }
  EXPECT_TRUE(parts.handle->follow->load());
  ASSERT_TRUE(parts.worker.owned);
  EXPECT_EQ(parts.view().title, "Drie");
  // With a take before the gap: 4 for "Een", 0 to end it, 4 for "Drie". Without one there is just
  // the 4 for "Drie". "Twee" never gets a take in either case.
  const std::vector<OscValue> sets =
      c.recording_before ? std::vector<OscValue>{i(4), i(0), i(4)} : std::vector<OscValue>{i(4)};
  EXPECT_EQ(mixer.sets("/-stat/tape/state"), sets);
  EXPECT_EQ(titles(), c.recording_before ? std::vector<std::string>{"Een"} : std::vector<std::string>{});
  // A running take is not in the list yet; stopping it shows that it is saved under the latest
  // title.
  ASSERT_TRUE(run("usb_stop").ok());
  EXPECT_EQ(titles().back(), "Drie");
}

INSTANTIATE_TEST_SUITE_P(Gaps, UsbSongGapTest,
                         ::testing::Values(GapCase{"between_takes", false, false, false},
                                           GapCase{"during_a_take", true, false, false},
                                           GapCase{"queued_during_the_reconnect", true, true, false},
                                           GapCase{"switched_off_in_the_gap", true, false, true}),
                         [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// A console that names the new file after the start stopped waiting for it.
struct LateNameCase {
  const char* name;
  bool renamed;        // after 2 s, or never
  bool ended_by_song;  // else by usb_stop
};

class UsbLateFileNameTest : public UsbRecordingTest, public ::testing::WithParamInterface<LateNameCase> {};

TEST_P(UsbLateFileNameTest, TheSessionStaysOursAndTheFirstNewNameMakesItATake) {
  const LateNameCase& c = GetParam();
  if (c.renamed) {
    recorder->name_files_late(clock, 2s);
  } else {
    recorder->fault = RecorderFault::keeps_old_file;
  }
  // Following and a first title come before the manual start, so that "Twee" later counts as a new
  // song and not as the one that only sets where the show stands.
  follow_songs();
  song("Soundcheck");
  // The start gives the same error whether the name comes late or never. In both cases the session
  // stays ours, so a later poll can still fill in the name.
  const auto started = run("usb_record", {{"title", "Laat"}});
  EXPECT_EQ(
      started.error(),
      "USB neemt op, maar de nieuwe bestandsnaam is niet bevestigd. Stop zo nodig op de X32; niet opnieuw starten");
  EXPECT_TRUE(parts.worker.owned);

  // Adds 1 s of the 2 s the name takes; the rest has to have gone by on the same clock while the
  // start waited.
  clock.advance(1s);
  run_periodic_poll(parts.worker, timers);
  const std::string named = c.renamed ? "/VELTAR/R_1.wav" : "";
  EXPECT_EQ(parts.worker.journal->file, named);
  // Looks for the exact text, so it also covers the empty name: "file":"" must still be on disk
  // when the console never renamed. It relies on JSON written without spaces.
  EXPECT_NE(testing::read_text_file(folder.path() / usb_session_file_name).find("\"file\":\"" + named + "\""),
            std::string::npos);

  // Ends the delay and the fault, so the start of "Twee" gets its name normally and an error below
  // can only come from the take before it.
  recorder->name_files_late(clock, 0s);
  recorder->fault = RecorderFault::none;
  // A refused command returns its error, but a song step has no one to return it to and leaves it
  // in the view, so the text is collected from either place.
  std::string refusal;
  if (c.ended_by_song) {
    song("Twee");
    refusal = parts.view().error;
  } else {
    const auto stopped = run("usb_stop");
    if (!stopped) refusal = stopped.error();
  }
  if (c.renamed) {
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(titles(), std::vector<std::string>{"Laat"});
    const auto commands = mixer.sets("/-stat/tape/state");
    // At least two, because the next song adds a third command, its own 4, where usb_stop ends
    // with the 0.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[1], i(0));
  } else {
    const std::string not_stopped =
        "USB-bestand is extern gewisseld of niet bevestigd; niet gestopt. Stop zo nodig op de X32 en kies Herstel "
        "USB-instellingen";
    // The song path wraps the same refusal in its own message, since what failed there was
    // starting "Twee". The old take was not stopped, so no second 4 follows.
    EXPECT_EQ(refusal, c.ended_by_song ? "USB-opname niet gestart: " + not_stopped +
                                             ". Zet Opnemen volgt korbelt opnieuw aan wanneer Recorder klaar is"
                                       : not_stopped);
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(mixer.sets("/-stat/tape/state"), std::vector<OscValue>{i(4)});
    EXPECT_TRUE(parts.worker.owned);
  }
}

INSTANTIATE_TEST_SUITE_P(RenamedOrNot, UsbLateFileNameTest,
                         ::testing::Values(LateNameCase{"RenamedAfterTwoSecondsThenStopped", true, false},
                                           LateNameCase{"RenamedAfterTwoSecondsThenNextSong", true, true},
                                           LateNameCase{"NeverRenamedThenStopped", false, false},
                                           LateNameCase{"NeverRenamedThenNextSong", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts refused on the way: each reported in its own words.
struct StartRefusal {
  const char* name;
  std::function<void(FakeMixer&, UsbWorker&)> arrange;
  // A string and not a plain pointer, because one case puts its text together from several parts.
  std::string text;
  // How many tape state sets the log holds after the refusal: 0 when the start fails before the
  // record command, 1 when it fails after it.
  std::size_t record_commands;
};

class UsbRecordingRefusalTest : public UsbRecordingTest, public ::testing::WithParamInterface<StartRefusal> {};

TEST_P(UsbRecordingRefusalTest, IsReportedAndSentAtMostOnce) {
  const StartRefusal& c = GetParam();
  c.arrange(mixer, parts.worker);
  const auto started = run("usb_record", {{"title", "X"}});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), c.text);
  EXPECT_EQ(mixer.sets("/-stat/tape/state").size(), c.record_commands);
}

// The numbers follow the fixture: the start wants source 2 on this input, and the ignored set
// leaves the 20 it was given at the beginning.
const std::string routing_unconfirmed =
    "X32 heeft /outputs/rec/02/src niet bevestigd; verwacht Int(2), ontvangen Int(20). Niet opnieuw verstuurd";

INSTANTIATE_TEST_SUITE_P(
    Starts, UsbRecordingRefusalTest,
    ::testing::Values(StartRefusal{"OnlyReaperChosen", [](FakeMixer&, UsbWorker& w) { w.settings.mode = Mode::reaper; },
                                   "Kies eerst USB-stereo of Reaper + USB", 0},
                      // the console stops again right after it confirmed the record command
                      StartRefusal{
                          "StoppedBeforeTheNewName",
                          [](FakeMixer& m, UsbWorker&) {
                            // The 3 is tied to how often a start asks for the tape state up to its
                            // confirmation. An extra read in the start moves this moment and the
                            // number has to follow.
                            m.after_questions("/-stat/tape/state", 3, [](testing::FakeMixerState& state) {
                              state.parameters.insert_or_assign("/-stat/tape/state", i(0));
                            });
                          },
                          "USB-opname is gestopt of extern gewijzigd voordat het nieuwe bestand bevestigd was; niet "
                          "opnieuw gestart",
                          1},
                      // a routing set is ignored, and the undo finds the console recording by hand
                      StartRefusal{"RoutingNotConfirmedAndNotUndone",
                                   [](FakeMixer& m, UsbWorker&) {
                                     m.ignore_sets("/outputs/rec/02/src");
                                     // Counted in the same way, on the ignored path. The callback
                                     // writes the 4 straight into the mixer's state, so it is not
                                     // logged as a set and the expected number of record commands
                                     // stays 0.
                                     m.after_questions("/outputs/rec/02/src", 2, [](testing::FakeMixerState& state) {
                                       state.parameters.insert_or_assign("/-stat/tape/state", i(4));
                                     });
                                   },
                                   routing_unconfirmed + ". USB-instellingen nog niet volledig hersteld: " +
                                       tape_busy_text + ". Kies Herstel USB-instellingen zodra de mixer gestopt is",
                                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// Stops refused while the take runs: nothing is sent and the take stays ours.
struct StopRefusal {
  const char* name;
  // Runs while the take is going, and may change the console or the worker.
  std::function<void(FakeMixer&, UsbWorker&)> arrange;
  const char* text;
};

class UsbStopRefusalTest : public UsbRecordingTest, public ::testing::WithParamInterface<StopRefusal> {};

TEST_P(UsbStopRefusalTest, SendsNothingAndKeepsTheTake) {
  const StopRefusal& c = GetParam();
  ASSERT_TRUE(run("usb_record", {{"title", "X"}}).ok());
  c.arrange(mixer, parts.worker);
  // Cleared after the arranging, so the 4 and the routing of the start do not hide whether the
  // refused stop sent anything.
  mixer.clear_log();
  EXPECT_EQ(run("usb_stop").error(), c.text);
  EXPECT_TRUE(mixer.sets("/-stat/tape/state").empty());
  EXPECT_TRUE(mixer.sets("/outputs/rec/01/src").empty());
  // Still ours after the refusal, so the stop can be tried again once the cause is gone.
  EXPECT_TRUE(parts.worker.owned);
}

// State 2 differs from the recording state the take was left in, so the stop does not touch it. In
// the other case the worker loses its journal in memory while the session file is left alone;
// without those old values the stop could not restore the routing.
INSTANTIATE_TEST_SUITE_P(
    Stops, UsbStopRefusalTest,
    ::testing::Values(StopRefusal{"TransportChangedOnTheConsole",
                                  [](FakeMixer& m, UsbWorker&) { m.set("/-stat/tape/state", i(2)); },
                                  "USB-transport is extern gewijzigd; niet gestopt"},
                      StopRefusal{"JournalGone", [](FakeMixer&, UsbWorker& w) { w.journal.reset(); },
                                  "USB-herstelbestand ontbreekt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
