/*
 * Checks loading and saving a sample choice that is kept as JSON in one file with a previous copy
 * beside it. The load tests fill both places with good, damaged or missing content and look at
 * which copy is used. The precedence tests save one choice over another and see whether the
 * offered one replaces it or is dropped. The fault tests make steps of a save fail and then load
 * afresh, to see that the old choice survives. Each test works in its own temporary folder, and
 * choices come from one helper that gives them equal stamps.
 */
#include "core/src/sample_control/sample_choice_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/state_file.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::FailingFileOps;
using testing::FileStep;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

constexpr const char* stored_leader_id = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr const char* stored_choice_id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Two choices from here differ in name alone. They tie on milliseconds 1000, counter 3, both ids
// and revision 7, so a test that wants a second save to win has to raise something itself.
Choice named_choice(const std::string& name) {
  return Choice{1, "band", Leader{1, stored_leader_id, 1000, 3, stored_choice_id}, 7, "usb", name};
}

enum class Content { missing, choice_a, choice_b, exactly_at_limit, over_limit, damaged, invalid_choice, unreadable };

void place(const std::filesystem::path& path, Content content) {
  const std::string a = choice_json_text(named_choice("A"));
  switch (content) {
    case Content::missing:
      return;
    case Content::choice_a:
      return write_text_file(path, a);
    case Content::choice_b:
      return write_text_file(path, choice_json_text(named_choice("B")));
    case Content::exactly_at_limit:
      // Trailing spaces leave the JSON valid, so size is the one thing under test: 8192 bytes is
      // still accepted, 8193 is not. The text must be shorter than the limit, or the unsigned
      // subtraction would wrap round.
      return write_text_file(path, a + std::string(8192 - a.size(), ' '));
    case Content::over_limit:
      return write_text_file(path, a + std::string(8193 - a.size(), ' '));
    case Content::damaged:
      // Without its last character the JSON object is not closed, so the text cannot be parsed.
      return write_text_file(path, a.substr(0, a.size() - 1));
    case Content::invalid_choice: {
      Choice invalid = named_choice("A");
      // Well-formed JSON that parses but does not pass the check on the choice's content.
      invalid.version = 2;
      return write_text_file(path, choice_json_text(invalid));
    }
    case Content::unreadable:
      // A folder under the file's name exists but cannot be read as a file, so this is not the
      // same as missing.
      std::filesystem::create_directory(path);
      return;
  }
}

// Joins name and content, so comparing two listings shows a rename and a rewrite as well as a new
// or deleted file.
std::set<std::string> folder_listing(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string() + "=" + read_text_file(entry.path()));
  }
  return names;
}

struct LoadCase {
  const char* name;
  Content file;
  Content previous;
  const char* loaded;  // the loaded choice's name, "" for none, or the error text
  bool fails;
};

class SampleChoiceLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SampleChoiceLoadTest, FallsBackToThePreviousCopy) {
  const auto& c = GetParam();
  TempFolder folder;
  const auto path = folder / "sample-source.json";
  place(path, c.file);
  place(folder / "sample-source.previous", c.previous);
  const auto before = folder_listing(folder);

  auto loaded = load_sample_choice(path);
  ASSERT_EQ(loaded.ok(), !c.fails) << (loaded.ok() ? "" : loaded.error());
  if (c.fails) {
    EXPECT_EQ(loaded.error(), c.loaded);
  } else {
    EXPECT_EQ(loaded->path, path);
    EXPECT_EQ(loaded->choice ? loaded->choice->name : "", c.loaded);
  }
  EXPECT_EQ(folder_listing(folder), before);  // loading never writes, deletes or renames
}

// A missing file with a missing previous copy is a normal empty start; the other rows without a
// usable copy are errors. The text follows the previous copy, which is tried last: a file of 8193
// bytes with no previous gives "niet leesbaar" and not "te groot", while two copies that are too
// big give "te groot".
INSTANTIATE_TEST_SUITE_P(
    Files, SampleChoiceLoadTest,
    ::testing::Values(
        LoadCase{"neither_file", Content::missing, Content::missing, "", false},
        LoadCase{"file_valid", Content::choice_a, Content::choice_b, "A", false},
        LoadCase{"only_previous", Content::missing, Content::choice_b, "B", false},
        LoadCase{"file_exactly_8192_bytes", Content::exactly_at_limit, Content::missing, "A", false},
        LoadCase{"file_8193_bytes_previous_valid", Content::over_limit, Content::choice_b, "B", false},
        LoadCase{"file_8193_bytes_no_previous", Content::over_limit, Content::missing, "Samplekeuze niet leesbaar",
                 true},
        LoadCase{"only_previous_too_big", Content::missing, Content::over_limit, "Samplekeuze te groot", true},
        LoadCase{"file_too_big_previous_too_big", Content::over_limit, Content::over_limit, "Samplekeuze te groot",
                 true},
        LoadCase{"file_damaged_previous_valid", Content::damaged, Content::choice_b, "B", false},
        LoadCase{"file_damaged_no_previous", Content::damaged, Content::missing, "Samplekeuze niet leesbaar", true},
        LoadCase{"only_previous_damaged", Content::missing, Content::damaged, "Samplekeuze beschadigd", true},
        LoadCase{"both_damaged", Content::damaged, Content::damaged, "Samplekeuze beschadigd", true},
        LoadCase{"file_unreadable_previous_valid", Content::unreadable, Content::choice_b, "B", false},
        LoadCase{"only_previous_unreadable", Content::missing, Content::unreadable, "Samplekeuze niet leesbaar", true},
        LoadCase{"file_invalid_choice_previous_valid", Content::invalid_choice, Content::choice_b, "B", false},
        LoadCase{"only_previous_invalid_choice", Content::missing, Content::invalid_choice,
                 "Ongeldige samplekeuze van de leider", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrecedenceCase {
  const char* name;
  std::function<void(Choice& stored, Choice& offered)> set_up;
  bool replaced;
};

class SampleChoicePrecedenceTest : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(SampleChoicePrecedenceTest, DecidesWhichChoiceStays) {
  const auto& c = GetParam();
  TempFolder folder;
  Choice stored = named_choice("stored");
  Choice offered = named_choice("offered");
  c.set_up(stored, offered);
  SampleSource source{folder / "sample-source.json", std::nullopt};
  ASSERT_TRUE(save_sample_choice(source, stored).ok());

  // A dropped offer is no error: the Result is ok and holds false.
  auto result = save_sample_choice(source, offered);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, c.replaced);
  EXPECT_EQ(source.choice, c.replaced ? offered : stored);
  EXPECT_EQ(read_text_file(source.path), choice_json_text(c.replaced ? offered : stored));
}

// Order of comparison within one scope: milliseconds, counter, choice id, leader id, and the
// revision once all of those are equal. The first difference decides and the higher value wins; a
// complete tie keeps the stored choice, even with another route. Where a case leaves a field
// alone, both sides have the helper's value.
INSTANTIATE_TEST_SUITE_P(
    Stamps, SampleChoicePrecedenceTest,
    ::testing::Values(
        PrecedenceCase{"older_milliseconds_dropped_whatever_revision",
                       [](Choice& s, Choice& o) {
                         s.leader.milliseconds = 1000;
                         o.leader.milliseconds = 999;
                         // 999 loses to 1000 before the revision is looked at, so 100 against 7
                         // does not help.
                         o.revision = 100;
                       },
                       false},
        PrecedenceCase{"newer_milliseconds_replace",
                       [](Choice& s, Choice& o) {
                         s.leader.milliseconds = 999;
                         o.leader.milliseconds = 1000;
                         o.revision = 1;
                       },
                       true},
        PrecedenceCase{"higher_counter_replaces_with_lower_revision",
                       [](Choice& s, Choice& o) {
                         s.leader.counter = 3;
                         o.leader.counter = 4;
                         o.revision = 1;
                       },
                       true},
        PrecedenceCase{"lower_counter_dropped", [](Choice&, Choice& o) { o.leader.counter = 2; }, false},
        PrecedenceCase{"choice_text_decides_upper_case_sorts_first",
                       [](Choice& s, Choice& o) {
                         // The ids differ in letter case alone. Compared as text, 'A' comes before
                         // 'a', so the lower-case id is the higher one and wins.
                         s.leader.choice = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
                         o.leader.choice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
                       },
                       true},
        PrecedenceCase{"choice_text_lower_case_stored_stays",
                       [](Choice& s, Choice& o) {
                         s.leader.choice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
                         o.leader.choice = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
                         o.revision = 100;
                       },
                       false},
        PrecedenceCase{"leader_text_decides_last",
                       [](Choice& s, Choice& o) {
                         // Milliseconds, counter and choice id tie here, so the leader ids are
                         // compared as text and the one ending in 2 wins.
                         s.leader.leader = "00000000-0000-0000-0000-000000000001";
                         o.leader.leader = "00000000-0000-0000-0000-000000000002";
                       },
                       true},
        PrecedenceCase{"same_leader_same_revision_dropped", [](Choice&, Choice&) {}, false},
        PrecedenceCase{"same_leader_higher_revision_replaces", [](Choice&, Choice& o) { o.revision = 8; }, true},
        PrecedenceCase{"same_leader_lower_revision_dropped", [](Choice&, Choice& o) { o.revision = 6; }, false},
        PrecedenceCase{"route_and_name_play_no_part", [](Choice&, Choice& o) { o.route = "midi"; }, false},
        PrecedenceCase{"other_scope_replaces_even_when_older",
                       [](Choice&, Choice& o) {
                         o.scope = "other";
                         // 1 against 1000 and revision 1 against 7 would both lose within one
                         // scope; a different scope skips the comparison.
                         o.leader.milliseconds = 1;
                         o.revision = 1;
                       },
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleChoiceSave, FirstAndSecondSaveAndWhatTheyLeave) {
  TempFolder folder;
  // Neither nested nor data exists yet, so the save has to create the folders.
  SampleSource source{folder / "nested" / "data" / "sample-source.json", std::nullopt};
  FailingFileOps ops;
  auto first = save_sample_choice(source, named_choice("A"), ops);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(*first);
  EXPECT_EQ(read_text_file(source.path), choice_json_text(named_choice("A")));
  EXPECT_EQ(read_text_file(sibling_path(source.path, "previous")), "<missing>");

  Choice second = named_choice("B");
  // Revision 8 beats the first choice's 7; with equal stamps the second save would be dropped.
  second.revision = 8;
  ASSERT_TRUE(save_sample_choice(source, second, ops).ok());
  EXPECT_EQ(read_text_file(source.path), choice_json_text(second));
  EXPECT_EQ(read_text_file(sibling_path(source.path, "previous")), choice_json_text(named_choice("A")));
  EXPECT_EQ(read_text_file(sibling_path(source.path, "tmp")), "<missing>");
  EXPECT_EQ(source.choice, second);
  EXPECT_FALSE(ops.tried(FileStep::flush_tmp));  // the choice is not force-flushed
}

TEST(SampleChoiceSave, AnInvalidChoiceChangesNothing) {
  TempFolder folder;
  SampleSource source{folder / "sample-source.json", named_choice("A")};
  write_text_file(source.path, "kept");
  Choice invalid = named_choice("B");
  // The route is case-sensitive: usb is accepted, USB is refused.
  invalid.route = "USB";
  auto result = save_sample_choice(source, invalid);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Ongeldige samplekeuze van de leider");
  EXPECT_EQ(source.choice, named_choice("A"));
  EXPECT_EQ(read_text_file(source.path), "kept");
}

TEST(SampleChoiceSave, ADamagedFileMovesAsideAtTheNextSave) {
  TempFolder folder;
  const auto path = folder / "sample-source.json";
  place(path, Content::damaged);
  place(folder / "sample-source.previous", Content::choice_b);
  auto source = load_sample_choice(path);
  ASSERT_TRUE(source.ok());
  ASSERT_EQ(source->choice->name, "B");
  const std::string damaged = read_text_file(path);

  Choice newer = named_choice("C");
  newer.revision = 9;
  ASSERT_TRUE(save_sample_choice(*source, newer).ok());
  EXPECT_EQ(read_text_file(path), choice_json_text(newer));
  // The save moves the file aside whatever it contains, so the damaged text takes the place of B's
  // copy.
  EXPECT_EQ(read_text_file(folder / "sample-source.previous"), damaged);
}

TEST(SampleChoiceSave, AFolderThatCannotBeMadeIsReported) {
  TempFolder folder;
  // A plain file at the folder's place makes creating the folder fail, and the source must stay
  // without a choice.
  write_text_file(folder / "blocked", "a file where the folder should be");
  SampleSource source{folder / "blocked" / "sample-source.json", std::nullopt};
  auto result = save_sample_choice(source, named_choice("A"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Samplekeuze niet opgeslagen");
  EXPECT_FALSE(source.choice.has_value());
}

struct FaultCase {
  const char* name;
  std::set<FileStep> failing;
  const char* text;
  const char* file_holds;      // "old", "new" or "<missing>"
  const char* previous_holds;  // "older", "old" or "<missing>"
};

class SampleChoiceFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SampleChoiceFaultTest, AFreshLoadGivesTheOldOrTheNewChoice) {
  const auto& c = GetParam();
  TempFolder folder;
  const auto path = folder / "sample-source.json";
  const Choice older = named_choice("older");
  Choice old = named_choice("old");
  old.revision = 8;
  Choice offered = named_choice("new");
  offered.revision = 9;
  write_text_file(path, choice_json_text(old));
  write_text_file(folder / "sample-source.previous", choice_json_text(older));
  // Built by hand to match the file, as a load would have given it. Revisions run 7, 8 and 9, so
  // the offer gets past the precedence check and the failing step decides the outcome.
  SampleSource source{path, old};

  FailingFileOps ops(c.failing);
  auto result = save_sample_choice(source, offered, ops);

  const std::map<std::string, std::string> texts = {{"older", choice_json_text(older)},
                                                    {"old", choice_json_text(old)},
                                                    {"new", choice_json_text(offered)},
                                                    {"<missing>", "<missing>"}};
  if (c.failing.empty()) {
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(source.choice, offered);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.text);
    // The choice in memory may change only after the whole save succeeded, or it would differ from
    // what a restart loads.
    EXPECT_EQ(source.choice, old);
  }
  EXPECT_EQ(read_text_file(path), texts.at(c.file_holds));
  EXPECT_EQ(read_text_file(folder / "sample-source.previous"), texts.at(c.previous_holds));
  // Reads the files as a restart would. Even where no file is left in place, the load finds the
  // old choice in the previous copy.
  auto fresh = load_sample_choice(path);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->choice, c.failing.empty() ? offered : old);
}

// A save writes tmp, removes the previous copy, moves the file to previous and then moves tmp into
// place. Up to the removal a failure leaves both files as they were. If moving to previous fails,
// the older copy is already gone and the file still holds old. If the last move fails, old is
// moved back, which leaves previous missing. If that fails too, there is no file, and previous
// holds old for the next load to fall back on.
INSTANTIATE_TEST_SUITE_P(
    Steps, SampleChoiceFaultTest,
    ::testing::Values(
        FaultCase{"all_succeed", {}, "", "new", "old"},
        FaultCase{"create_fails", {FileStep::create_tmp}, "Samplekeuze niet opgeslagen", "old", "older"},
        FaultCase{"write_fails", {FileStep::write_tmp}, "Samplekeuze niet opgeslagen", "old", "older"},
        FaultCase{"close_fails", {FileStep::close_tmp}, "Samplekeuze niet opgeslagen", "old", "older"},
        FaultCase{
            "removing_previous_fails", {FileStep::remove_previous}, "Samplekeuze niet opgeslagen", "old", "older"},
        FaultCase{"moving_to_previous_fails",
                  {FileStep::move_to_previous},
                  "Samplekeuze niet opgeslagen",
                  "old",
                  "<missing>"},
        FaultCase{"moving_into_place_fails_and_is_rolled_back",
                  {FileStep::move_into_place},
                  "Samplekeuze niet opgeslagen; vorige keuze behouden",
                  "old",
                  "<missing>"},
        FaultCase{"rollback_fails_too",
                  {FileStep::move_into_place, FileStep::move_back},
                  "Samplekeuze niet opgeslagen; vorige keuze behouden",
                  "<missing>",
                  "old"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
