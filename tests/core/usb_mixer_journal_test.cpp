/*
 * Tests the journal that lets the USB part change mixer settings and put them back later, with a
 * worker connected to a fake mixer. The calls go in a fixed order: plan_group reads the present
 * values, begin_journal saves them to the session file, apply_journal writes the new ones and
 * restore_mixer_settings works back through the groups. The tests compare three things after each
 * step: the messages the fake received, the values it holds, and the journal on disk. Many of them
 * break one step on purpose to see that the journal survives and that nothing further is written.
 */
#include "core/src/usb/usb_mixer_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_tape_status.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_tape.h"
#include "tests/support/journal_first_watch.h"
#include "tests/support/osc_int.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::FakeTapeStatus;
using testing::TempFolder;
using testing::UsbTestParts;

const std::string left = "/outputs/p16/07/src";
const std::string right = "/outputs/p16/08/src";
const std::string single = "/config/userrout/out/01";

using testing::i;

// A worker connected to a fake mixer holding a linked pair and one single
// setting; the fake notes whether the journal was on disk at each set.
class MixerJournalTest : public ::testing::Test {
 protected:
  // Both sides of the pair start equal, because plan_group refuses linked settings that differ.
  // The log is cleared last, so that the traffic of connecting is not counted by a test.
  MixerJournalTest() {
    mixer.set(left, i(10));
    mixer.set(right, i(10));
    mixer.set(single, i(3));
    parts.use_mixer_port(mixer.endpoint().port);
    // EXPECT and not ASSERT, since a constructor cannot use the return statement inside ASSERT.
    EXPECT_TRUE(connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt).ok());
    mixer.clear_log();
  }

  // Plans and applies the pair to 20 and the single setting to 5.
  void open_and_apply() {
    // A failing ASSERT leaves this helper only, and the calling test continues after it.
    auto pair = plan_group(parts.worker, {{left, i(20)}, {right, i(20)}});
    ASSERT_TRUE(pair.ok()) << pair.error();
    auto one = plan_group(parts.worker, {{single, i(5)}});
    ASSERT_TRUE(one.ok()) << one.error();
    // The pair is group 0 and the single setting group 1. Tests that index the groups or check the
    // restore order depend on this.
    ASSERT_TRUE(begin_journal(parts.worker, "record", {*pair, *one}).ok());
    const auto applied = apply_journal(parts.worker);
    ASSERT_TRUE(applied.ok()) << applied.error();
  }

  std::string journal_on_disk() { return testing::read_text_file(folder.path() / usb_session_file_name); }

  // Declaration order is needed here: the watch uses the folder, the mixer holds the watch's
  // observer, and parts uses the folder and the clock. Destruction runs the other way round, so
  // each is gone before what it leans on.
  TempFolder folder;
  testing::JournalFirstWatch journal_first{folder.path() / usb_session_file_name, [](std::string_view address) {
                                             return address == left || address == right || address == single;
                                           }};
  FakeMixer mixer{FakeMixerOptions{.on_datagram = journal_first.observer()}};
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
};

// The pair on the fake follows a write to either side, as the console keeps
// linked sides equal, for as long as `linked` holds.
void link_pair(FakeMixer& mixer,
               std::shared_ptr<std::atomic<bool>> linked = std::make_shared<std::atomic<bool>>(true)) {
  mixer.add_handler([linked](const OscMessage& message, testing::FakeMixerState& state, std::vector<OscMessage>&) {
    // A message without an argument is a question and must not change the other side; only a set
    // carries exactly one.
    if (!linked->load() || message.arguments.size() != 1) return false;
    if (message.address == left) state.parameters.insert_or_assign(right, message.arguments[0]);
    if (message.address == right) state.parameters.insert_or_assign(left, message.arguments[0]);
    // Returning false leaves the message to the fake's normal handling, which stores the side that
    // was written.
    return false;
  });
}

TEST_F(MixerJournalTest, TheJournalIsOnDiskBeforeTheFirstSetAndEachSetIsSentOnce) {
  link_pair(mixer);
  open_and_apply();
  EXPECT_EQ(journal_first.sets_before_journal(), 0);
  // The pair takes one message: left is written and the link brings right to 20, so right is never
  // sent.
  EXPECT_EQ(mixer.sets(left), std::vector<OscValue>{i(20)});
  EXPECT_TRUE(mixer.sets(right).empty());
  EXPECT_EQ(mixer.sets(single), std::vector<OscValue>{i(5)});
  EXPECT_EQ(*mixer.value(right), i(20));
  EXPECT_TRUE(parts.view().recovery);
  const auto text = journal_on_disk();
  EXPECT_NE(text.find(left), std::string::npos);
  // A "record" journal carries no guards. The "play" journal further down does, for the stereo
  // links.
  EXPECT_NE(text.find("\"guards\":[]"), std::string::npos);
}

TEST_F(MixerJournalTest, RestoreWorksBackwardsAndLeavesNullBehind) {
  link_pair(mixer);
  open_and_apply();
  mixer.clear_log();
  ASSERT_TRUE(restore_mixer_settings(parts.worker).ok());
  EXPECT_EQ(*mixer.value(left), i(10));
  EXPECT_EQ(*mixer.value(right), i(10));
  EXPECT_EQ(*mixer.value(single), i(3));
  // One set is again enough for both sides, as the link carries the 10 across to right.
  EXPECT_EQ(mixer.sets(left), std::vector<OscValue>{i(10)});
  EXPECT_EQ(mixer.sets(single), std::vector<OscValue>{i(3)});
  // the single setting was the last group: it comes back first
  std::vector<std::string> order;
  for (const auto& d : mixer.received()) {
    // Questions arrive without an argument, so this keeps just the sets.
    if (d.message && d.message->arguments.size() == 1 && (d.message->address == left || d.message->address == single)) {
      order.push_back(d.message->address);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{single, left}));
  // The finished journal is not deleted; the file is left holding the text null.
  EXPECT_EQ(journal_on_disk(), "null");
  EXPECT_FALSE(parts.worker.journal.has_value());
  EXPECT_FALSE(parts.view().recovery);
  EXPECT_EQ(parts.view().notice, "");
}

// One row per state in which the restore can find the pair, which was 10 before the apply and is
// 20 after it.
struct HandChange {
  const char* name;
  std::int32_t left_now, right_now;  // the pair on the mixer at the restore
  bool carried;                      // the console still keeps the pair linked
  std::size_t left_sets, right_sets;
  std::int32_t left_after, right_after;  // what the console holds afterwards
  const char* notice;
};

// A side is written back only if it still holds 20. With left 20 and right 15, left is set to 10.
// If the link still works, right follows to 10 and no notice is needed; if not, right stays at 15
// and the notice names it.
TEST_F(MixerJournalTest, ThePairIsRestoredOnlyWhenTheMixerHoldsWhatWasWritten) {
  const std::string kept_right = "USB hersteld. Extern gewijzigde instellingen behouden: " + right;
  const std::string kept_left = "USB hersteld. Extern gewijzigde instellingen behouden: " + left;
  const HandChange cases[] = {
      {"all after", 20, 20, true, 1, 0, 10, 10, ""},
      {"all before", 10, 10, true, 0, 0, 10, 10, ""},
      // each side judged on its own: the one still at what was written goes
      // back, and the notice names only what the console holds afterwards
      {"second side changed by hand, carried back", 20, 15, true, 1, 0, 10, 10, ""},
      {"first side changed by hand, carried back", 15, 20, true, 0, 1, 10, 10, ""},
      {"second side changed by hand, not carried", 20, 15, false, 1, 0, 10, 15, kept_right.c_str()},
      {"first side changed by hand, not carried", 15, 20, false, 0, 1, 15, 10, kept_left.c_str()},
      {"one side never taken", 20, 10, true, 1, 0, 10, 10, ""},
  };
  // Shared with the handler, so the loop can cut and mend the link without adding a second
  // handler.
  const auto linked = std::make_shared<std::atomic<bool>>(true);
  link_pair(mixer, linked);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have cut the link, and the apply below needs it to see both sides
    // reach 20.
    linked->store(true);
    mixer.set(left, i(10));
    mixer.set(right, i(10));
    mixer.set(single, i(3));
    // The same worker runs all cases, so a notice from the case before would otherwise be compared
    // here.
    parts.change([](usb::View& view) { view.notice.clear(); });
    open_and_apply();
    // Changes the stored values directly. No message is involved, so the link handler does not
    // copy one side over the other.
    mixer.change([&](testing::FakeMixerState& state) {
      state.parameters.insert_or_assign(left, i(c.left_now));
      state.parameters.insert_or_assign(right, i(c.right_now));
    });
    linked->store(c.carried);
    mixer.clear_log();
    const auto restored = restore_mixer_settings(parts.worker);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(mixer.sets(left).size(), c.left_sets);
    EXPECT_EQ(mixer.sets(right).size(), c.right_sets);
    EXPECT_EQ(*mixer.value(left), i(c.left_after));
    EXPECT_EQ(*mixer.value(right), i(c.right_after));
    EXPECT_EQ(*mixer.value(single), i(3));  // the other group comes back all the same
    EXPECT_EQ(parts.view().notice, c.notice);
    EXPECT_EQ(journal_on_disk(), "null");
  }
}

// A linked pair the console did not mirror: the start fails on the side that
// never moved, and the restore puts back the side that did without calling it
// an outside change.
TEST_F(MixerJournalTest, APairTheConsoleDidNotMirrorIsPutBackWhereItWasWritten) {
  // link_pair is not called in this test, so writing left leaves right at 10.
  auto pair = plan_group(parts.worker, {{left, i(20)}, {right, i(20)}});
  ASSERT_TRUE(pair.ok()) << pair.error();
  ASSERT_TRUE(begin_journal(parts.worker, "record", {*pair}).ok());
  const auto applied = apply_journal(parts.worker);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), "USB-instelling " + right + " niet bevestigd");
  EXPECT_EQ(*mixer.value(left), i(20));
  mixer.clear_log();

  const auto restored = restore_mixer_settings(parts.worker);
  ASSERT_TRUE(restored.ok()) << restored.error();
  // Left holds the written 20 and goes back to 10. Right still has its old value, so it needs no
  // set and is not reported as changed from outside.
  EXPECT_EQ(mixer.sets(left), std::vector<OscValue>{i(10)});
  EXPECT_TRUE(mixer.sets(right).empty());
  EXPECT_EQ(*mixer.value(left), i(10));
  EXPECT_EQ(parts.view().notice, "");
  EXPECT_EQ(journal_on_disk(), "null");
}

// Each written group's reads share an exchange with the read-back of the group
// set back before it; every check still stops the restore where it should.
struct RestoreCheck {
  const char* name;
  const char* kind;
  bool pair_set_back_first;  // the pair is the journal's last group
  // Called after the apply and before the restore, so the fault meets the restore alone.
  std::function<void(FakeMixer&)> arrange;
  const char* error;  // empty: the restore succeeds
  std::size_t pair_sets, single_sets;
  bool pair_done, single_done;  // on disk after a failed restore
};

// Puts the input routing in a state the restore refuses to work on.
void stage_inputs(FakeMixer& m) { m.set_node("config/routing/IN", "A1-8 A9-16 A17-24 A25-32"); }

// The link changes only when the set of the single setting arrives. The check before the first
// write therefore still passes, and it takes the check before the next group to notice.
void change_link_on_set_of_single(FakeMixer& m) {
  m.add_handler([](const OscMessage& message, testing::FakeMixerState& state, std::vector<OscMessage>&) {
    if (message.address == single && message.arguments.size() == 1) {
      state.parameters.insert_or_assign("/config/buslink/9-10", i(1));
    }
    return false;
  });
}

// Runs after link_pair's handler, so the pair's right side stays where the apply left it.
void right_side_stays(FakeMixer& m) {
  m.add_handler([](const OscMessage& message, testing::FakeMixerState& state, std::vector<OscMessage>&) {
    if (message.address == left && message.arguments.size() == 1) state.parameters.insert_or_assign(right, i(20));
    return false;
  });
}

TEST_F(MixerJournalTest, EveryCheckOfTheRestoreStillHolds) {
  const std::string foh =
      "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\u00E8neherstel. Gebruik de X32 Rack op het "
      "podium.";
  const std::string right_unconfirmed = "USB-herstel van " + right + " niet bevestigd";
  // With the pair last to go back, the single setting is already restored and marked done when the
  // pair fails, giving one set each. With the pair first, the failure comes before the single
  // setting is touched, giving no set and no done mark. In the last row the restore succeeds, so
  // its two done values are not looked at.
  const RestoreCheck cases[] = {
      {"stage inputs before the first write", "record", false, stage_inputs, foh.c_str(), 0, 0, false, false},
      {"stage inputs on the playback block", "record", false,
       [](FakeMixer& m) {
         m.set("/config/routing/routswitch", i(1));
         m.set_node("config/routing/PLAY", "A1-8 A9-16 A17-24 A25-32");
       },
       foh.c_str(), 0, 0, false, false},
      {"a stereo link changed by the first write", "play", false, change_link_on_set_of_single,
       stereo_link_changed_text, 0, 1, false, true},
      {"the pair set back last, one side stays", "record", false, right_side_stays, right_unconfirmed.c_str(), 1, 1,
       false, true},
      {"the pair set back first, one side stays", "record", true, right_side_stays, right_unconfirmed.c_str(), 1, 0,
       false, false},
      {"a set the console takes late", "record", false, [](FakeMixer& m) { m.apply_sets_late(single, 1); }, "", 1, 1,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own console, folder and worker, because added handlers stay on a fake and
    // a failed restore leaves its journal behind.
    FakeMixer console;
    // Gives the guard paths a known value, so that the "play" case has something to compare a
    // changed link with.
    for (const auto& path : journal_guard_paths()) console.set(path, i(0));
    console.set(left, i(10));
    console.set(right, i(10));
    console.set(single, i(3));
    link_pair(console);
    TempFolder own_folder;
    UsbTestParts own{own_folder.path(), clock};
    own.use_mixer_port(console.endpoint().port);
    ASSERT_TRUE(connect_mixer(own.worker, "127.0.0.1", true, std::nullopt).ok());
    auto pair = plan_group(own.worker, {{left, i(20)}, {right, i(20)}});
    auto one = plan_group(own.worker, {{single, i(5)}});
    ASSERT_TRUE(pair.ok() && one.ok());
    std::vector<Group> groups{*pair, *one};
    // The restore starts at the last group, so swapping puts the pair first in line.
    if (c.pair_set_back_first) std::swap(groups[0], groups[1]);
    ASSERT_TRUE(begin_journal(own.worker, c.kind, groups).ok());
    ASSERT_TRUE(apply_journal(own.worker).ok());
    c.arrange(console);
    console.clear_log();

    const auto restored = restore_mixer_settings(own.worker);
    // The number of sets is checked for success and failure alike: it shows how far the restore
    // got before it stopped.
    EXPECT_EQ(console.sets(left).size(), c.pair_sets);
    EXPECT_EQ(console.sets(single).size(), c.single_sets);
    const auto text = testing::read_text_file(own_folder.path() / usb_session_file_name);
    if (*c.error == '\0') {
      ASSERT_TRUE(restored.ok()) << restored.error();
      EXPECT_EQ(*console.value(left), i(10));
      EXPECT_EQ(*console.value(single), i(3));
      EXPECT_EQ(text, "null");
      continue;
    }
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), c.error);
    // After a failure the file must still parse and hold the groups, or the restore could not be
    // taken up again.
    auto on_disk = parse_usb_session(text);
    ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
    // Follows the swap above: the pair is group 0 normally and group 1 when swapped, and one minus
    // that index is the single setting.
    const std::size_t pair_index = c.pair_set_back_first ? 1 : 0;
    EXPECT_EQ((*on_disk)->groups[pair_index].done, c.pair_done);
    EXPECT_EQ((*on_disk)->groups[1 - pair_index].done, c.single_done);
    EXPECT_TRUE(own.view().recovery);
  }
}

TEST_F(MixerJournalTest, AGroupAlreadyAtItsTargetSendsNothing) {
  // The target equals the present 3, so neither the apply nor the restore has anything to write.
  auto same = plan_group(parts.worker, {{single, i(3)}});
  ASSERT_TRUE(same.ok());
  ASSERT_TRUE(begin_journal(parts.worker, "record", {*same}).ok());
  ASSERT_TRUE(apply_journal(parts.worker).ok());
  ASSERT_TRUE(restore_mixer_settings(parts.worker).ok());
  EXPECT_TRUE(mixer.sets(single).empty());
}

TEST_F(MixerJournalTest, AnInterruptedRestoreSkipsTheGroupsMarkedDone) {
  link_pair(mixer);
  open_and_apply();
  parts.worker.journal->groups[1].done = true;  // the single setting was handled before the cut
  mixer.set(single, i(7));                      // and changed on the mixer since
  mixer.clear_log();
  ASSERT_TRUE(restore_mixer_settings(parts.worker).ok());
  EXPECT_TRUE(mixer.sets(single).empty());
  // A group marked done is not even read. The 7 set by hand therefore stays, and no notice about
  // it appears below.
  EXPECT_EQ(mixer.questions(single), 0);
  EXPECT_EQ(*mixer.value(left), i(10));
  EXPECT_EQ(parts.view().notice, "");
}

TEST_F(MixerJournalTest, EachHandledGroupIsSavedDoneBeforeTheNext) {
  link_pair(mixer);
  open_and_apply();
  // Set only after the apply has succeeded. The single setting is restored first and unaffected,
  // so the failure falls between the two groups.
  mixer.ignore_sets(left);  // the pair is never confirmed: the restore stops there
  const auto restored = restore_mixer_settings(parts.worker);
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(*mixer.value(single), i(3));
  auto on_disk = parse_usb_session(journal_on_disk());
  ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
  // Read from the file and not from memory: after a crash at this point the next restore would
  // know to skip this group.
  EXPECT_TRUE((*on_disk)->groups[1].done);
  EXPECT_FALSE((*on_disk)->groups[0].done);
  EXPECT_TRUE(parts.view().recovery);
}

TEST_F(MixerJournalTest, LinkedSettingsThatDifferAreRefusedBeforeAnyJournal) {
  // The sides now hold 10 and 11. One write to a linked pair gives both the same value, so two
  // different old values could not be brought back.
  mixer.set(right, i(11));
  const auto planned = plan_group(parts.worker, {{left, i(20)}, {right, i(20)}});
  ASSERT_FALSE(planned.ok());
  EXPECT_EQ(planned.error(), linked_values_differ_text);
  EXPECT_TRUE(mixer.sets(left).empty());
}

TEST_F(MixerJournalTest, AJournalIsNeverOverwritten) {
  link_pair(mixer);
  open_and_apply();
  const auto before = journal_on_disk();
  // Even an empty list of groups must be refused, since saving it would wipe the old values still
  // waiting to be restored.
  const auto again = begin_journal(parts.worker, "record", {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Herstel eerst de vorige USB-sessie");
  EXPECT_EQ(journal_on_disk(), before);
}

TEST_F(MixerJournalTest, ASettingChangedBetweenPlanningAndApplyingStopsTheStart) {
  auto one = plan_group(parts.worker, {{single, i(5)}});
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(begin_journal(parts.worker, "record", {*one}).ok());
  // The journal recorded 3 as the old value. Going on from 4 would later restore a value that was
  // no longer the right one, so the start is given up before any set.
  mixer.set(single, i(4));
  mixer.clear_log();
  const auto applied = apply_journal(parts.worker);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), single + " is extern gewijzigd; USB-start afgebroken");
  EXPECT_TRUE(mixer.sets(single).empty());
}

TEST_F(MixerJournalTest, AnIgnoredSetIsReportedAndNotRepeated) {
  auto one = plan_group(parts.worker, {{single, i(5)}});
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(begin_journal(parts.worker, "record", {*one}).ok());
  mixer.ignore_sets(single);
  mixer.clear_log();
  const auto applied = apply_journal(parts.worker);
  ASSERT_FALSE(applied.ok());
  // The set is not confirmed, which makes the apply fail, but it is sent once and not tried again.
  EXPECT_EQ(mixer.sets(single).size(), 1u);
}

TEST_F(MixerJournalTest, ClosingStopsBeforeTheNextGroupAndKeepsTheJournal) {
  link_pair(mixer);
  auto one = plan_group(parts.worker, {{single, i(5)}});
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(begin_journal(parts.worker, "record", {*one}).ok());
  // Raised after the journal was saved and before the first group, so the apply stops without
  // writing and the journal stays for a later restore.
  parts.worker.stop->store(true);
  const auto applied = apply_journal(parts.worker);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), closing_keeps_journal_text);
  EXPECT_TRUE(mixer.sets(single).empty());
  EXPECT_NE(journal_on_disk().find(single), std::string::npos);
}

TEST_F(MixerJournalTest, ARestoreWhileTheTapeRunsReadsAndWritesNothing) {
  link_pair(mixer);
  open_and_apply();
  // The tape starts only after the apply, so the restore is what meets it.
  set_tape_status(mixer, FakeTapeStatus{1, 4, "R_1.wav", 0, -1});
  mixer.clear_log();
  const auto restored = restore_mixer_settings(parts.worker);
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), tape_busy_text);
  // The tape is checked before the settings: left was not even asked for and keeps the applied 20.
  EXPECT_EQ(mixer.questions(left), 0);
  EXPECT_EQ(*mixer.value(left), i(20));
}

TEST_F(MixerJournalTest, AnotherMixerOrAnotherVersionIsRefused) {
  link_pair(mixer);
  open_and_apply();
  parts.worker.journal->version = 2;
  auto refused = restore_mixer_settings(parts.worker);
  EXPECT_EQ(refused.error(), other_mixer_journal_text);
  // Back to the accepted version, so the second refusal can come only from the mixer's changed
  // identity.
  parts.worker.journal->version = 1;
  mixer.set_identity({"FOH", "X32", "4.08"});
  mixer.clear_log();
  refused = restore_mixer_settings(parts.worker);
  EXPECT_EQ(refused.error(), other_mixer_journal_text);
  EXPECT_TRUE(mixer.sets(left).empty());
  // A refusal keeps the journal, so the settings can still be restored once the right mixer is
  // connected.
  EXPECT_NE(journal_on_disk().find(left), std::string::npos);
}

TEST_F(MixerJournalTest, AChangedStereoLinkStopsApplyAndRestore) {
  // The guards are read when the journal begins, so the links need their values before that.
  for (const auto& path : journal_guard_paths()) mixer.set(path, i(0));
  auto one = plan_group(parts.worker, {{single, i(5)}});
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(begin_journal(parts.worker, "play", {*one}).ok());
  EXPECT_EQ(parts.worker.journal->guards.size(), 9u);
  EXPECT_EQ(parts.worker.journal->guards.back().path, "/config/buslink/15-16");
  // Changed after the journal took its guards. The link is not one of the settings to write, yet
  // it blocks the apply and the restore alike, before any set.
  mixer.set("/config/buslink/9-10", i(1));
  mixer.clear_log();
  EXPECT_EQ(apply_journal(parts.worker).error(), stereo_link_changed_text);
  EXPECT_EQ(restore_mixer_settings(parts.worker).error(), stereo_link_changed_text);
  EXPECT_TRUE(mixer.sets(single).empty());
}

TEST_F(MixerJournalTest, AJournalWithoutGroupsRestoresByClearingTheFile) {
  // With no groups there is nothing to write back, but the restore is still needed to clear the
  // file so that a new journal can begin.
  ASSERT_TRUE(begin_journal(parts.worker, "reference", {}).ok());
  ASSERT_TRUE(restore_mixer_settings(parts.worker).ok());
  EXPECT_EQ(journal_on_disk(), "null");
}

}  // namespace
}  // namespace veltar
