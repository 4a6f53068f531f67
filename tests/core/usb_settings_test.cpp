/*
 * Checks the USB settings record: which JSON texts are accepted, the exact text written, the
 * history of takes and the way the file is replaced. Texts go through parse_usb_settings, and
 * settings built in code go through usb_settings_json and back. Saving is tried in a temporary
 * folder, where usb.json is replaced by way of usb.tmp while its former content moves to
 * usb.previous. A fault object stops the save at one chosen step, after which a fresh load must
 * give the complete old or the complete new settings.
 */
#include "core/src/usb/usb_settings.h"

#include <gtest/gtest.h>

#include "base/state_file.h"
#include "core/src/usb/usb_state_file.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::FailingFileOps;
using testing::FileStep;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

// One row of the table below; the name ends up in the GoogleTest name, so it must be unique there
// and free of spaces and dashes.
struct FileCase {
  const char* name;
  std::string text;
  bool valid;
};

class UsbSettingsTextTest : public ::testing::TestWithParam<FileCase> {};

// Looks at success alone. What the accepted texts turn into is checked by the separate tests after
// the table.
TEST_P(UsbSettingsTextTest, ReadsOnlyValidSettings) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_usb_settings(c.text).ok(), c.valid) << c.text;
}

// A depth of 2 gives [[]]. The table uses 300 levels to show that skipping an unknown value has no
// low limit on nesting.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Strictness differs by level. At the top an unknown key refuses the text, while inside a take,
// the last take or the observed mixer it is skipped, even when repeated. Known keys may not repeat
// at either level, not even as null twice. Null stands for absent in last and observed_mixer, but
// is refused for host, takes and mixer_role. The mode must match in lower case. A byte order mark
// is refused, and so is the lone byte C3, which starts a UTF-8 character that the closing quote
// cuts off.
INSTANTIATE_TEST_SUITE_P(
    Texts, UsbSettingsTextTest,
    ::testing::Values(
        FileCase{"only_mode_and_host", R"({"mode":"reaper","host":""})", true},
        FileCase{"every_key",
                 R"({"mode":"both","host":"10.0.0.2","last":{"file":"a.wav","title":"A"},)"
                 R"("takes":[{"file":"a.wav","title":"A"}],"observed_mixer":{"name":"FOH","model":"X32",)"
                 R"("firmware":"4.06"},"mixer_role":"FOH"})",
                 true},
        FileCase{"keys_in_any_order", R"({"mixer_role":"","host":"h","takes":[],"mode":"usb"})", true},
        FileCase{"white_space_around", " \t\r\n{\"mode\":\"usb\",\"host\":\"\"}\r\n ", true},
        FileCase{"optionals_as_null", R"({"mode":"usb","host":"","last":null,"observed_mixer":null})", true},
        FileCase{"take_extra_key_skipped",
                 R"({"mode":"usb","host":"","takes":[{"file":"a","title":"b","x":{"k":[1,null]}}]})", true},
        FileCase{"take_extra_key_repeated",
                 R"({"mode":"usb","host":"","takes":[{"file":"a","x":1,"title":"b","x":2}]})", true},
        FileCase{"skipped_value_with_repeated_keys",
                 R"({"mode":"usb","host":"","last":{"file":"a","title":"b","x":{"k":1,"k":2}}})", true},
        FileCase{"skipped_value_nested_deep",
                 R"({"mode":"usb","host":"","last":{"file":"a","title":"b","x":)" + nested_arrays(300) + "}}", true},
        FileCase{"observed_mixer_extra_key",
                 R"({"mode":"usb","host":"","observed_mixer":{"name":"","model":"","firmware":"","ip":7}})", true},
        FileCase{"seventh_key", R"({"mode":"usb","host":"","version":1})", false},
        FileCase{"mode_upper_case", R"({"mode":"USB","host":""})", false},
        FileCase{"mode_capitalised", R"({"mode":"Reaper","host":""})", false},
        FileCase{"mode_as_number", R"({"mode":1,"host":""})", false}, FileCase{"mode_missing", R"({"host":""})", false},
        FileCase{"host_missing", R"({"mode":"usb"})", false},
        FileCase{"host_null", R"({"mode":"usb","host":null})", false},
        FileCase{"mixer_role_null", R"({"mode":"usb","host":"","mixer_role":null})", false},
        FileCase{"takes_null", R"({"mode":"usb","host":"","takes":null})", false},
        FileCase{"takes_object", R"({"mode":"usb","host":"","takes":{}})", false},
        FileCase{"take_without_title", R"({"mode":"usb","host":"","takes":[{"file":"a"}]})", false},
        FileCase{"take_title_number", R"({"mode":"usb","host":"","takes":[{"file":"a","title":1}]})", false},
        FileCase{"take_file_repeated", R"({"mode":"usb","host":"","takes":[{"file":"a","title":"b","file":"a"}]})",
                 false},
        FileCase{"last_as_array", R"({"mode":"usb","host":"","last":["a","b"]})", false},
        FileCase{"observed_mixer_without_firmware",
                 R"({"mode":"usb","host":"","observed_mixer":{"name":"","model":""}})", false},
        FileCase{"observed_mixer_name_repeated",
                 R"({"mode":"usb","host":"","observed_mixer":{"name":"","model":"","firmware":"","name":""}})", false},
        FileCase{"top_key_repeated", R"({"mode":"usb","host":"","host":""})", false},
        FileCase{"null_key_repeated", R"({"mode":"usb","host":"","last":null,"last":null})", false},
        FileCase{"second_value_after", R"({"mode":"usb","host":""}{"mode":"usb","host":""})", false},
        FileCase{"text_after", R"({"mode":"usb","host":""}x)", false}, FileCase{"empty", "", false},
        FileCase{"null", "null", false}, FileCase{"array", "[]", false},
        FileCase{"byte_order_mark", "\xEF\xBB\xBF{\"mode\":\"usb\",\"host\":\"\"}", false},
        FileCase{"invalid_utf8", "{\"mode\":\"usb\",\"host\":\"\xC3\"}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbSettingsText, OnlyModeAndHostGiveTheRestTheirDefaults) {
  auto settings = parse_usb_settings(R"({"mode":"both","host":"10.0.0.9"})");
  ASSERT_TRUE(settings.ok());
  // Starts from a default record, so each key left out of the text must come back as the default
  // of its field.
  usb::Settings expected;
  expected.mode = Mode::both;
  expected.host = "10.0.0.9";
  EXPECT_EQ(*settings, expected);
}

// Fills every key, so a field lost in writing or reading shows up. The second title mixes quotes,
// a backslash, a slash, control characters and UTF-8 letters of two and three bytes to exercise
// the escaping.
usb::Settings full_settings() {
  usb::Settings settings;
  settings.mode = Mode::usb;
  settings.host = "192.168.1.20";
  settings.takes = {{"/R_20240101-200000.wav", "Intro"},
                    {"/R_20240101-201000.wav", "Zeg \"ja\"\\ / \x01\x1f\x7f\n\t\xC3\xA9\xE2\x82\xAC"}};
  // The last take repeats the newest one in the list, so its escaped title appears twice in the
  // expected text.
  settings.last = settings.takes.back();
  settings.observed_mixer = ObservedMixer{"FOH", "X32C", "4.06"};
  settings.mixer_role = "Zaal";
  return settings;
}

TEST(UsbSettingsText, WrittenCompactInDeclarationOrderWithEveryKey) {
  EXPECT_EQ(usb_settings_json(usb::Settings{}),
            R"({"mode":"reaper","host":"","last":null,"takes":[],"observed_mixer":null,"mixer_role":""})");
  EXPECT_EQ(usb_settings_json(full_settings()),
            "{\"mode\":\"usb\",\"host\":\"192.168.1.20\",\"last\":{\"file\":\"/R_20240101-201000.wav\","
            "\"title\":\"Zeg \\\"ja\\\"\\\\ / \\u0001\\u001f\x7f\\n\\t\xC3\xA9\xE2\x82\xAC\"},\"takes\":[{\"file\":"
            "\"/R_20240101-200000.wav\",\"title\":\"Intro\"},{\"file\":\"/R_20240101-201000.wav\",\"title\":\"Zeg "
            "\\\"ja\\\"\\\\ / \\u0001\\u001f\x7f\\n\\t\xC3\xA9\xE2\x82\xAC\"}],\"observed_mixer\":{\"name\":\"FOH\","
            "\"model\":\"X32C\",\"firmware\":\"4.06\"},\"mixer_role\":\"Zaal\"}");
}

TEST(UsbSettingsText, RoundTripsAndDropsSkippedKeys) {
  const auto settings = full_settings();
  auto back = parse_usb_settings(usb_settings_json(settings));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, settings);

  // An unknown key inside a take is accepted but not remembered, so loading and saving again
  // removes it from the file.
  auto with_extra = parse_usb_settings(R"({"mode":"usb","host":"","takes":[{"file":"a","title":"b","x":1}]})");
  ASSERT_TRUE(with_extra.ok());
  EXPECT_EQ(usb_settings_json(*with_extra),
            R"({"mode":"usb","host":"","last":null,"takes":[{"file":"a","title":"b"}],"observed_mixer":null,)"
            R"("mixer_role":""})");
}

// Adding a take for a known file removes the older entry and appends the new one: a, b, a again
// leaves b, a. The list is thus ordered by when each file was last added, and the front is the
// first to go.
TEST(UsbSettingsHistory, KeepsOneTakePerFileAndAtMostAThousand) {
  usb::Settings settings;
  add_take_to_history(settings, {"a.wav", "Eerste"});
  add_take_to_history(settings, {"b.wav", "Tweede"});
  add_take_to_history(settings, {"a.wav", "Opnieuw"});
  EXPECT_EQ(settings.takes, (std::vector<Take>{{"b.wav", "Tweede"}, {"a.wav", "Opnieuw"}}));
  EXPECT_EQ(settings.last, (Take{"a.wav", "Opnieuw"}));

  // The two takes already there plus 998 new names make exactly 1000, so nothing has been dropped
  // yet and b.wav is still in front.
  for (int i = 0; i < 998; ++i) add_take_to_history(settings, {"t" + std::to_string(i), "x"});
  ASSERT_EQ(settings.takes.size(), 1000u);
  EXPECT_EQ(settings.takes.front().file, "b.wav");
  // Take 1001 pushes out b.wav, which leaves a.wav in front and the count at 1000.
  add_take_to_history(settings, {"new.wav", "Nieuw"});
  ASSERT_EQ(settings.takes.size(), 1000u);
  EXPECT_EQ(settings.takes.front().file, "a.wav");
  EXPECT_EQ(settings.takes.back().file, "new.wav");
}

// The two other names come from the file's own name with its extension replaced. A successful save
// leaves no usb.tmp, as that file is moved into place.
TEST(UsbSettingsFile, FirstSaveMakesNoPreviousAndTheSecondKeepsTheFirst) {
  TempFolder folder;
  const auto file = folder / "usb.json";
  usb::Settings first;
  ASSERT_TRUE(save_usb_settings(file, first).ok());
  EXPECT_EQ(read_text_file(file), usb_settings_json(first));
  EXPECT_EQ(read_text_file(folder / "usb.previous"), "<missing>");
  EXPECT_EQ(read_text_file(folder / "usb.tmp"), "<missing>");

  ASSERT_TRUE(save_usb_settings(file, full_settings()).ok());
  EXPECT_EQ(read_text_file(file), usb_settings_json(full_settings()));
  EXPECT_EQ(read_text_file(folder / "usb.previous"), usb_settings_json(first));
  EXPECT_EQ(read_text_file(folder / "usb.tmp"), "<missing>");
}

// A record whose text is exactly the given length.
usb::Settings settings_of_length(std::size_t length) {
  usb::Settings settings;
  settings.takes.push_back({"f.wav", ""});
  // Measured with the take already in the list and its title empty, so every added letter is one
  // more byte. The take is pushed directly, not through the history, which would also fill last
  // and put the title in the text twice.
  const std::size_t bare = usb_settings_json(settings).size();
  settings.takes.back().title.assign(length - bare, 'a');
  return settings;
}

TEST(UsbSettingsFile, CapsTheTextAtFourMebibytes) {
  TempFolder folder;
  const auto file = folder / "usb.json";
  write_text_file(file, "current");
  write_text_file(folder / "usb.previous", "older");
  // A leftover from some earlier save. Its survival below shows that the size is checked before
  // usb.tmp is opened.
  write_text_file(folder / "usb.tmp", "stale");

  const auto too_big = settings_of_length(usb_file_cap + 1);
  ASSERT_EQ(usb_settings_json(too_big).size(), 4194305u);
  const Status refused = save_usb_settings(file, too_big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "USB-geschiedenis te groot; de vorige gegevens en opnames zijn behouden");
  EXPECT_EQ(read_text_file(file), "current");
  EXPECT_EQ(read_text_file(folder / "usb.previous"), "older");
  EXPECT_EQ(read_text_file(folder / "usb.tmp"), "stale");

  const auto at_cap = settings_of_length(usb_file_cap);
  // A text of exactly the cap is accepted, and the stale usb.tmp does not stand in the way.
  ASSERT_TRUE(save_usb_settings(file, at_cap).ok());
  EXPECT_EQ(read_text_file(file).size(), 4194304u);
  // The old content is moved as it is, without being parsed, so even text that is no valid record
  // ends up as the previous copy.
  EXPECT_EQ(read_text_file(folder / "usb.previous"), "current");
}

// What the loader reads: the file, or its previous copy only when it is missing.
std::optional<usb::Settings> load_settings_like_the_store(const TempFolder& folder) {
  std::string text = read_text_file(folder / "usb.json");
  if (text == "<missing>") text = read_text_file(folder / "usb.previous");
  auto settings = parse_usb_settings(text);
  // A present file with bad content gives nothing, even if the previous copy is good. A save that
  // damaged usb.json would therefore be noticed.
  if (!settings) return std::nullopt;
  return *settings;
}

// One row per failing step, with the state of the folder expected afterwards. An empty step means
// a save that succeeds.
struct SaveFault {
  const char* name;
  std::optional<FileStep> failing;
  bool file_is_new;    // else the old content is read
  bool file_missing;   // the loader then reads the previous copy
  bool tmp_holds_new;  // the new text stays behind in usb.tmp
};

class UsbSettingsFaultTest : public ::testing::TestWithParam<SaveFault> {};

TEST_P(UsbSettingsFaultTest, AFreshLoadGivesTheOldOrTheNewSettings) {
  const auto& c = GetParam();
  TempFolder folder;
  usb::Settings old_settings;
  old_settings.host = "10.0.0.1";
  // Three different records are in play: new, old and older. Finding the older one would mean that
  // the save had lost the latest settings, and its own host makes that visible.
  usb::Settings older = old_settings;
  older.host = "10.0.0.0";
  write_text_file(folder / "usb.json", usb_settings_json(old_settings));
  write_text_file(folder / "usb.previous", usb_settings_json(older));
  const auto new_settings = full_settings();

  FailingFileOps ops = c.failing ? FailingFileOps{*c.failing} : FailingFileOps{};
  const Status saved = save_usb_settings(folder / "usb.json", new_settings, ops);

  EXPECT_EQ(saved.ok(), !c.failing);
  if (c.failing) {
    EXPECT_FALSE(saved.error().empty());
  }
  // An empty result equals neither record, so a folder that no longer loads fails here as well.
  EXPECT_EQ(load_settings_like_the_store(folder), c.file_is_new ? new_settings : old_settings);
  EXPECT_EQ(read_text_file(folder / "usb.json") == "<missing>", c.file_missing);
  // Checked in one direction: a row with false says nothing about what usb.tmp holds, which may be
  // absent or half written.
  if (c.tmp_holds_new) {
    EXPECT_EQ(read_text_file(folder / "usb.tmp"), usb_settings_json(new_settings));
  }
  // With usb.json gone, the previous copy must be the old record and no longer the older one; it
  // is the sole source the loader has left.
  if (c.file_missing) {
    EXPECT_EQ(read_text_file(folder / "usb.previous"), usb_settings_json(old_settings));
  }
  // Flushing leaves no trace in the text of the files, so the fault object is asked whether the
  // step was reached.
  if (!c.failing) {
    EXPECT_TRUE(ops.tried(FileStep::flush_tmp));
  }
}

// Up to the flush a failure leaves usb.json alone and the new text is not yet complete. From
// removing the previous copy onwards usb.tmp holds the whole new text. If the last move fails,
// usb.json has already become usb.previous, so the file is missing and the old settings come from
// that copy.
INSTANTIATE_TEST_SUITE_P(
    Steps, UsbSettingsFaultTest,
    ::testing::Values(SaveFault{"all_succeed", std::nullopt, true, false, false},
                      SaveFault{"create_fails", FileStep::create_tmp, false, false, false},
                      SaveFault{"write_fails", FileStep::write_tmp, false, false, false},
                      SaveFault{"flush_fails", FileStep::flush_tmp, false, false, false},
                      SaveFault{"removing_previous_fails", FileStep::remove_previous, false, false, true},
                      SaveFault{"moving_to_previous_fails", FileStep::move_to_previous, false, false, true},
                      SaveFault{"moving_into_place_fails", FileStep::move_into_place, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
