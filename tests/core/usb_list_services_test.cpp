/*
 * Checks the functions that search, filter and print USB lists, using values built in place, with
 * no mixer, file or worker involved. The tests fix how strictly names are compared, which of
 * several duplicates wins, and whether input order survives. Further on they cover which
 * discovered hosts belong to a remembered mixer, which parameter paths are sends to in-ear mixes,
 * and the exact Json text of the page views.
 */
#include "core/src/usb/usb_list_services.h"

#include <gtest/gtest.h>

#include <cctype>

namespace veltar {
namespace {

TEST(TakeList, TheLaterOfTwoTakesOfOneFileCountsAndBothAreRemoved) {
  // "/a.wav" occurs twice with another file in between, and "/A.wav" differs only in case, so both
  // the choice of duplicate and the exact comparison show up.
  std::vector<Take> takes = {{"/a.wav", "Eerste"}, {"/b.wav", "B"}, {"/a.wav", "Tweede"}, {"/A.wav", "Hoofdletter"}};
  EXPECT_EQ(find_last_take(takes, "/a.wav"), (Take{"/a.wav", "Tweede"}));
  EXPECT_EQ(find_last_take(takes, "/a.wav "), std::nullopt);
  EXPECT_EQ(find_last_take({}, "/a.wav"), std::nullopt);
  // Removal takes out both takes of the file, not just the one that find_last_take returned, and
  // keeps the rest in order.
  remove_takes_for_file(takes, "/a.wav");
  EXPECT_EQ(takes, (std::vector<Take>{{"/b.wav", "B"}, {"/A.wav", "Hoofdletter"}}));
}

TEST(FolderListing, NamesAreComparedExactly) {
  const std::vector<Entry> entries = {{1, "R_1.wav", "Intro"}, {2, "r_1.wav", "r"}, {3, "R_1.wav", "Dubbel"}};
  EXPECT_TRUE(has_entry_named(entries, "R_1.wav"));
  EXPECT_FALSE(has_entry_named(entries, "R_1.wav "));
  EXPECT_FALSE(has_entry_named({}, "R_1.wav"));
  // With duplicate names the first entry wins, here index 1 rather than 3. This is the reverse of
  // find_last_take, where the later one counts.
  EXPECT_EQ(find_entry_named(entries, "R_1.wav"), (Entry{1, "R_1.wav", "Intro"}));
  EXPECT_EQ(find_entry_named(entries, "R_2.wav"), std::nullopt);
  EXPECT_EQ(entries_named(entries, "R_1.wav"), (std::vector<Entry>{{1, "R_1.wav", "Intro"}, {3, "R_1.wav", "Dubbel"}}));
  EXPECT_TRUE(entries_named(entries, "R_2.wav").empty());
}

TEST(FolderListing, FindsParentAndNamedFolders) {
  // The brackets are part of the item's text and must be given in the search. Items keep their own
  // index, which shows which of two equal names was found.
  const std::vector<FolderItem> items = {{1, "[..]"}, {2, "[VELTAR-Samples]"}, {3, "[..]"}, {4, "[veltar-samples]"}};
  EXPECT_EQ(parent_folder_items(items), (std::vector<FolderItem>{{1, "[..]"}, {3, "[..]"}}));
  EXPECT_EQ(folder_items_named(items, "[VELTAR-Samples]"), (std::vector<FolderItem>{{2, "[VELTAR-Samples]"}}));
  // A plain file name is no parent folder, even when it is the first item.
  EXPECT_TRUE(parent_folder_items({{1, "a.wav"}}).empty());
}

TEST(DiscoveredMixers, OnlyStringHostsAndRepeatsStay) {
  const std::vector<Json> mixers = {Json{{"host", "10.0.0.2"}}, Json{{"host", nullptr}}, Json{{"name", "x"}},
                                    Json{{"host", 5}},          Json("10.0.0.9"),        Json{{"host", "10.0.0.2"}},
                                    Json{{"host", "10.0.0.3"}}};
  // The repeated address stays in twice, so a caller that needs unique hosts must remove repeats
  // itself.
  EXPECT_EQ(discovered_hosts(mixers), (std::vector<std::string>{"10.0.0.2", "10.0.0.2", "10.0.0.3"}));
}

// A stand-in for the mixer link's model table, enough for the matching rule.
std::string display_name(const std::string& model) {
  std::string code;
  for (const char c : model) {
    // std::toupper is undefined for negative values, and char may be signed, hence the cast to
    // unsigned char first.
    if (c != ' ') code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Blanks were removed and letters raised above, so "X32 Compact" and "X32C" both end here.
  if (code == "X32C" || code == "X32COMPACT") return "X32 Compact";
  if (code == "X32") return "X32";
  // An unknown model stands for itself, and an empty one stays empty, which the case with a
  // non-string model relies on.
  return model;
}

// Name and model are taken as Json rather than text so that a case can pass a number instead.
Json mixer(const std::string& host, const Json& name, const Json& model, const std::string& firmware = "4.06") {
  return Json{{"host", host}, {"name", name}, {"model", model}, {"firmware", firmware}};
}

struct MatchCase {
  const char* name;
  std::vector<Json> mixers;
  ObservedMixer remembered;
  std::vector<std::string> matching;
};

class MatchingHostsTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchingHostsTest, KeepsTheHostsOfTheRememberedMixer) {
  const auto& c = GetParam();
  // Deliberately not in numeric order, so a result that follows this list can be told from a
  // sorted one or from one in the order of the mixers.
  const std::vector<std::string> hosts = {"10.0.0.3", "10.0.0.2", "10.0.0.4"};
  EXPECT_EQ(matching_hosts(hosts, c.mixers, c.remembered, display_name), c.matching);
}

// A host stays when its mixer has the same name and the same display name of the model. In
// order_of_the_hosts_kept the mixers come as .2, .3, .9 and the answer is .3, .2: the order of the
// hosts, without .9, which was not among them.
INSTANTIATE_TEST_SUITE_P(
    Mixers, MatchingHostsTest,
    ::testing::Values(
        MatchCase{"same_display_name_other_spelling",
                  {mixer("10.0.0.2", "FOH", "X32C")},
                  {"FOH", "X32 Compact", ""},
                  {"10.0.0.2"}},
        MatchCase{"other_firmware_still_matches",
                  {mixer("10.0.0.2", "FOH", "X32", "2.10")},
                  {"FOH", "X32", "4.06"},
                  {"10.0.0.2"}},
        MatchCase{"other_name_dropped", {mixer("10.0.0.2", "Monitor", "X32C")}, {"FOH", "X32C", "4.06"}, {}},
        MatchCase{"name_case_differs_dropped", {mixer("10.0.0.2", "foh", "X32C")}, {"FOH", "X32C", "4.06"}, {}},
        MatchCase{"other_model_dropped", {mixer("10.0.0.2", "FOH", "X32")}, {"FOH", "X32C", "4.06"}, {}},
        MatchCase{"order_of_the_hosts_kept",
                  {mixer("10.0.0.2", "FOH", "X32"), mixer("10.0.0.3", "FOH", "X32"), mixer("10.0.0.9", "FOH", "X32")},
                  {"FOH", "X32", ""},
                  {"10.0.0.3", "10.0.0.2"}},
        MatchCase{"missing_name_counts_as_empty",
                  {Json{{"host", "10.0.0.4"}, {"model", "X32"}}},
                  {"", "X32", ""},
                  {"10.0.0.4"}},
        MatchCase{"non_string_model_counts_as_empty", {mixer("10.0.0.4", "FOH", 32)}, {"FOH", "", ""}, {"10.0.0.4"}},
        MatchCase{"non_string_host_never_matches",
                  {Json{{"host", nullptr}, {"name", "FOH"}, {"model", "X32"}}},
                  {"FOH", "X32", ""},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InEarCase {
  const char* path;
  bool in_ear;
};

class InEarSendTest : public ::testing::TestWithParam<InEarCase> {};

TEST_P(InEarSendTest, RecognisesTheSendsToTheInEarMixes) {
  // The two values are the same in each case; only the path varies.
  const Parameter parameter{GetParam().path, OscValue::from_int(0), OscValue::from_int(1)};
  EXPECT_EQ(is_in_ear_send_parameter(parameter), GetParam().in_ear) << GetParam().path;
}

// Mix numbers 1 to 6 and 9 to 12 count in these rows, while 0, 7, 8 and 13 do not. The number is
// read as a number, so "+5" and "000000000001" pass, but a sign alone or nothing fails. The path
// must end in /on or /level, is case-sensitive, and may have text in front of "/auxin/".
INSTANTIATE_TEST_SUITE_P(
    Paths, InEarSendTest,
    ::testing::Values(InEarCase{"/auxin/07/mix/01/on", true}, InEarCase{"/auxin/08/mix/12/level", true},
                      InEarCase{"/auxin/07/mix/+5/on", true}, InEarCase{"/auxin/07/mix/06/on", true},
                      InEarCase{"/auxin/07/mix/09/level", true}, InEarCase{"/auxin/07/mix/000000000001/on", true},
                      InEarCase{"x/auxin/anything/mix/2/on", true}, InEarCase{"/auxin/07/mix/00/on", false},
                      InEarCase{"/auxin/07/mix/07/on", false}, InEarCase{"/auxin/07/mix/08/level", false},
                      InEarCase{"/auxin/07/mix/13/level", false}, InEarCase{"/auxin/07/mix/256/on", false},
                      InEarCase{"/auxin/07/mix/-1/on", false}, InEarCase{"/auxin/07/mix/+/on", false},
                      InEarCase{"/auxin/07/mix//on", false}, InEarCase{"/auxin/07/mix/01/pan", false},
                      InEarCase{"/auxin/07/mix/fader", false}, InEarCase{"/auxin/07/mix/01/on/x", false},
                      InEarCase{"/ch/07/mix/01/on", false}, InEarCase{"/auxin/07/MIX/01/on", false}));

TEST(InEarGroups, OnlyGroupsWithAnInEarSendAreDropped) {
  const auto group = [](std::vector<std::string> paths) {
    Group g;
    for (auto& path : paths) g.values.push_back({path, OscValue::from_int(0), OscValue::from_int(1)});
    return g;
  };
  // One in-ear send drops its whole group, so "/config/x" goes along with it. The group without
  // values has no such send and therefore stays.
  std::vector<Group> groups = {group({"/outputs/rec/01/src"}), group({"/config/x", "/auxin/07/mix/01/on"}), group({}),
                               group({"/auxin/08/mix/12/level"}), group({"/auxin/07/mix/07/on"})};
  EXPECT_TRUE(has_no_in_ear_send(groups[0].values));
  EXPECT_FALSE(has_no_in_ear_send(groups[1].values));
  drop_in_ear_groups(groups);
  EXPECT_EQ(groups, (std::vector<Group>{group({"/outputs/rec/01/src"}), group({}), group({"/auxin/07/mix/07/on"})}));
}

TEST(UsbRecordViews, PageFormsAreKeyOrdered) {
  // Views are compared as written text, so key order is part of what is fixed here; an absent take
  // or mixer is written as null.
  EXPECT_EQ(write_json(mode_view_json(Mode::both)), R"("both")");
  EXPECT_EQ(write_json(take_view_json(Take{"/a.wav", "A"})), R"({"file":"/a.wav","title":"A"})");
  EXPECT_EQ(write_json(take_view_json(std::nullopt)), "null");
  EXPECT_EQ(write_json(observed_mixer_view_json(ObservedMixer{"FOH", "X32C", "4.06"})),
            R"({"firmware":"4.06","model":"X32C","name":"FOH"})");
  EXPECT_EQ(write_json(observed_mixer_view_json(std::nullopt)), "null");
  EXPECT_EQ(write_json(entry_list_view_json({{-1, "b.wav", "B"}, {2, "a.wav", "a.wav"}})),
            R"([{"index":-1,"name":"b.wav","title":"B"},{"index":2,"name":"a.wav","title":"a.wav"}])");
}

TEST(UsbRecordViews, ModeIsReadOnlyFromItsThreeTexts) {
  EXPECT_EQ(mode_from_json(Json("reaper")), Mode::reaper);
  EXPECT_EQ(mode_from_json(Json("usb")), Mode::usb);
  EXPECT_EQ(mode_from_json(Json("both")), Mode::both);
  // Nothing is trimmed, folded to lower case or taken out of an array: whatever is not exactly one
  // of the three texts gives no mode.
  for (const Json& refused : {Json("USB"), Json(" usb"), Json(1), Json(nullptr), Json::array({"usb"})}) {
    EXPECT_EQ(mode_from_json(refused), std::nullopt) << refused.dump();
  }
}

}  // namespace
}  // namespace veltar
