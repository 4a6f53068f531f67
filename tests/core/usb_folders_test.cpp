/*
 * Tests how the worker lists and walks the folders of a USB stick through the console, using a rig
 * that joins a fake stick, a fake mixer and a worker. Listing tests run the usb_files command and
 * read the result from the view. Movement tests call enter_sample_folder or enter_usb_folder and
 * then count the recselect sets that the mixer received. The rig has to be connected before any of
 * these calls, and a refused move must send no selection beyond those already made.
 */
#include "core/src/usb/usb_folders.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/src/usb/usb_settings.h"
#include "tests/support/usb_console_rig.h"

namespace veltar {
namespace {

using testing::FakeUsbTree;
using testing::UsbConsoleRig;
using testing::UsbConsoleRigOptions;

// Numbering starts at 1, like the indexes of the listing, so T512.wav is entry 512.
std::vector<std::string> many_files(int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back("T" + std::to_string(n) + ".wav");
  return names;
}

struct ListingCase {
  const char* name;
  std::vector<std::string> top = {};
  // When set, the stick reports this number whatever top holds; a count of 513 or -1 can thus be
  // tried with three files.
  std::optional<std::int32_t> reported_count = std::nullopt;
  std::vector<Take> takes = {};
  std::vector<Entry> files = {};  // the expected list; with `refusal` the view's list stays
  // Above zero, only the size and the last index are compared, which spares the 512-file case a
  // written-out list.
  std::size_t file_count = 0;
  std::string refusal = "";
};

class UsbListingTest : public ::testing::TestWithParam<ListingCase> {
 protected:
  ManualClock clock;
};

TEST_P(UsbListingTest, ListsTheWavFilesWithTheirTitles) {
  const auto& c = GetParam();
  UsbConsoleRig rig(clock, UsbConsoleRigOptions{.tree = FakeUsbTree{{"", c.top}}});
  rig.stick->report_count(c.reported_count);
  rig.parts.worker.settings.takes = c.takes;
  ASSERT_TRUE(rig.connect().ok());
  // A made-up old list, put in after the connect, shows whether a refused listing leaves the view
  // as it was.
  const std::vector<Entry> before{{9, "oud.wav", "oud.wav"}};
  rig.parts.change([&](usb::View& view) { view.files = before; });

  const auto listed = rig.run("usb_files");
  if (!c.refusal.empty()) {
    EXPECT_EQ(listed.error(), c.refusal);
    EXPECT_EQ(rig.parts.view().files, before);
    // The count is judged first: no name is asked for when it is out of range.
    EXPECT_EQ(rig.mixer.questions("/-usb/dir/001/name"), 0);
    return;
  }
  ASSERT_TRUE(listed.ok()) << listed.error();
  const auto files = rig.parts.view().files;
  if (c.file_count > 0) {
    ASSERT_EQ(files.size(), c.file_count);
    EXPECT_EQ(files.back().index, static_cast<std::int32_t>(c.file_count));
  } else {
    EXPECT_EQ(files, c.files);
  }
}

// Indexes are positions in the whole folder, not among the WAV files: A.wav is 2 and B.WAV is 4
// because the other entries count too. Titles are matched by file name without the folder, and the
// later take wins: R_1.wav occurs in /OUD and /NIEUW and gets "Nieuw".
INSTANTIATE_TEST_SUITE_P(
    Folders, UsbListingTest,
    ::testing::Values(ListingCase{.name = "empty", .top = {}},
                      ListingCase{.name = "only_wav_files",
                                  .top = {"[Shows]", "A.wav", "notities.txt", "B.WAV", "[..]"},
                                  .files = {{2, "A.wav", "A.wav"}, {4, "B.WAV", "B.WAV"}}},
                      ListingCase{
                          .name = "newest_take_titles",
                          .top = {"R_1.wav", "R_2.wav"},
                          .takes = {{"/OUD/R_1.wav", "Oud"}, {"/X/R_2.wav", "Twee"}, {"/NIEUW/R_1.wav", "Nieuw"}},
                          .files = {{1, "R_1.wav", "Nieuw"}, {2, "R_2.wav", "Twee"}}},
                      ListingCase{.name = "full_512", .top = many_files(512), .file_count = 512},
                      ListingCase{.name = "over_512",
                                  .top = many_files(3),
                                  .reported_count = 513,
                                  .refusal = "USB-map te groot; kies op de X32 een map met maximaal 512 bestanden"},
                      ListingCase{.name = "negative",
                                  .top = many_files(3),
                                  .reported_count = -1,
                                  .refusal = "USB-map te groot; kies op de X32 een map met maximaal 512 bestanden"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DepthCase {
  const char* name;
  int depth;
  int climbs;                  // "[..]" selections expected
  bool enters_samples = true;  // then one selection of the sample folder
  std::string refusal = "";
};

class UsbSampleFolderTest : public ::testing::TestWithParam<DepthCase> {
 protected:
  ManualClock clock;
};

TEST_P(UsbSampleFolderTest, ClimbsToTheTopAndEntersTheSampleFolder) {
  const auto& c = GetParam();
  UsbConsoleRig rig(clock, UsbConsoleRigOptions{.tree = testing::usb_tree_with_depth(c.depth)});
  std::string deepest;
  // Builds the path of the innermost folder: depth 3 gives "D1/D2/D3", and depth 0 leaves it empty
  // for the top.
  for (int level = 1; level <= c.depth; ++level) deepest += (level > 1 ? "/D" : "D") + std::to_string(level);
  rig.stick->show(deepest);
  ASSERT_TRUE(rig.connect().ok());

  const auto entered = enter_sample_folder(rig.parts.worker, sample_folder_name);
  const auto selections = rig.mixer.sets("/-action/recselect");
  if (c.refusal.empty()) {
    ASSERT_TRUE(entered.ok()) << entered.error();
    EXPECT_EQ(rig.stick->current(), "VELTAR-Samples");
  } else {
    EXPECT_EQ(entered.error(), c.refusal);
  }
  // One set per climb plus one for entering: three_deep expects 3 + 1 = 4, eight_deep 8 + 0 = 8.
  ASSERT_EQ(selections.size(), static_cast<std::size_t>(c.climbs + (c.enters_samples ? 1 : 0)));
  // "[..]" is the first entry of every folder below the top
  for (int n = 0; n < c.climbs; ++n) EXPECT_EQ(selections[n], OscValue::from_int(1));
  if (c.enters_samples) {
    EXPECT_EQ(selections.back(), OscValue::from_int(1));  // first at the top too
  }
}

// Seven climbs followed by the entry still pass. At depth eight the eighth climb is sent, but the
// call then ends in the refusal without choosing the sample folder.
INSTANTIATE_TEST_SUITE_P(Depths, UsbSampleFolderTest,
                         ::testing::Values(DepthCase{.name = "at_the_top", .depth = 0, .climbs = 0},
                                           DepthCase{.name = "three_deep", .depth = 3, .climbs = 3},
                                           DepthCase{.name = "seven_deep", .depth = 7, .climbs = 7},
                                           DepthCase{.name = "eight_deep",
                                                     .depth = 8,
                                                     .climbs = 8,
                                                     .enters_samples = false,
                                                     .refusal = "USB-map is te diep; sample niet gestart"}),
                         [](const auto& info) { return std::string(info.param.name); });

class UsbFolderMoveTest : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and cannot be
  // used in a constructor. The rig is declared after the clock it refers to, so both exist here.
  UsbFolderMoveTest() { EXPECT_TRUE(rig.connect().ok()); }
  ManualClock clock;
  UsbConsoleRig rig{clock};
};

TEST_F(UsbFolderMoveTest, ABrowserThatDoesNotMoveIsReportedAndNotAskedAgain) {
  rig.stick->ignore_folder_selections(true);
  const auto start = clock.now();
  EXPECT_EQ(enter_sample_folder(rig.parts.worker, sample_folder_name).error(),
            "USB-mapwissel niet bevestigd; opdracht niet herhaald. Controleer de map op de X32");
  EXPECT_EQ(rig.mixer.sets("/-action/recselect").size(), 1u);
  // Measured on the manual clock, so the window of 1500 to 1600 ms checks the wait for
  // confirmation and not the speed of the machine.
  EXPECT_GE(clock.now() - start, std::chrono::milliseconds(1500));
  EXPECT_LT(clock.now() - start, std::chrono::milliseconds(1600));
}

TEST_F(UsbFolderMoveTest, AListingChangedBeforeTheSelectionRefusesIt) {
  auto listing = read_usb_folder(rig.parts.worker);
  ASSERT_TRUE(listing.ok());
  // Changes the stick after the listing was read. Entry 1 is still the folder asked for, yet the
  // selection is refused because the listing passed in no longer matches.
  rig.stick->replace("", {"[VELTAR-Samples]", "Nieuw.wav"});
  EXPECT_EQ(enter_usb_folder(rig.parts.worker, 1, "[VELTAR-Samples]", *listing).error(),
            "USB-map is extern gewijzigd; sample niet gestart");
  EXPECT_TRUE(rig.mixer.sets("/-action/recselect").empty());
}

TEST_F(UsbFolderMoveTest, RefusesOtherFoldersAndAHeldSession) {
  EXPECT_EQ(enter_sample_folder(rig.parts.worker, "Samples").error(), "Ongeldige VELTAR-samplemap");
  rig.stick->replace("", {"[Shows]", "A.wav"});
  EXPECT_EQ(enter_sample_folder(rig.parts.worker, sample_folder_name).error(),
            "Map VELTAR-Samples ontbreekt of is dubbel op de USB-stick; sample niet gestart");
  // With two ways up, the code must not guess which entry is the parent folder.
  rig.stick->replace("", {"[..]", "[..]"});
  EXPECT_EQ(enter_sample_folder(rig.parts.worker, sample_folder_name).error(),
            "USB-mappenlijst is onduidelijk; niets gekozen");
  // Set last, since a held journal refuses the move by itself. The stick still has the doubled
  // "[..]", but the session's text is returned, so that check comes before the one on the folder
  // list.
  rig.parts.worker.journal = Journal{1, "id", "record", "", {}, {}};
  EXPECT_EQ(enter_sample_folder(rig.parts.worker, sample_folder_name).error(),
            "Stop en herstel eerst de vorige USB-sessie");
  // Covers all four refusals above together: none of them sent a selection.
  EXPECT_TRUE(rig.mixer.sets("/-action/recselect").empty());
}

}  // namespace
}  // namespace veltar
