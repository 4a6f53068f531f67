/*
 * Checks how a USB session journal becomes JSON text and is read back, and how that text is kept
 * on disk. Raw texts go through parse_usb_session for a plain yes or no, while journals built in
 * code go through usb_session_json and back to compare contents. The file tests then save and
 * clear in a temporary folder with usb-session.json, usb-session.previous and usb-session.tmp, and
 * a fault object makes one chosen step fail. After such a failure the folder is read the way the
 * loader reads it, which must still give a whole journal. The last part covers which notice
 * disappears once a session is cleared.
 */
#include "core/src/usb/usb_session_journal.h"

#include <gtest/gtest.h>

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

// A journal around one group, the element under test in its place.
std::string with_group(const std::string& group) {
  return R"({"version":1,"identity":"i","kind":"play","file":"","groups":[)" + group + "]}";
}
// Nests one parameter in the values of one group. The group has no "done" key, so the valid cases
// built with this also depend on that key being optional.
std::string with_parameter(const std::string& parameter) { return with_group(R"({"values":[)" + parameter + "]}"); }
// Leaves groups empty, so the outcome rests on the guards text alone.
std::string with_guards(const std::string& guards) {
  return R"({"version":1,"identity":"i","kind":"play","file":"","groups":[],"guards":)" + guards + "}";
}
// The version is pasted in without quotes, so the caller picks its JSON type: 1.0 gives a float
// and "\"1\"" gives a string.
std::string with_version(const std::string& version) {
  return R"({"version":)" + version + R"(,"identity":"i","kind":"record","file":"","groups":[]})";
}

// One row of the table below. The name becomes part of the GoogleTest name, so it must be unique
// in its suite and hold just letters, digits and underscores. A row is valid when parsing
// succeeds, which includes the text null, where no journal comes out.
struct TextCase {
  const char* name;
  std::string text;
  bool valid;
};

class UsbSessionTextTest : public ::testing::TestWithParam<TextCase> {};

// Compares success alone, not what was read; the round trip further down looks at the contents.
// The text is added to the message because a failed row is hard to place without it.
TEST_P(UsbSessionTextTest, ReadsOnlyValidJournals) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_usb_session(c.text).ok(), c.valid) << c.text;
}

// A plain pointer, which cannot be joined to a string literal with +. That is why the table wraps
// the neighbouring literal in std::string first.
const char* const parameter = R"({"path":"/outputs/rec/01/src","before":{"Int":3},"after":{"Int":1}})";

// The rows fix these rules. Unknown keys are skipped, but a known key given twice refuses the
// text. The version is a whole number from 0 to 255 written in plain digits, so 255 passes while
// 256, 1.0 and 1e0 do not. An Int must fit 32 signed bits: 2147483647 passes and 2147483648 fails.
// The guards key may be left out, yet null in its place is refused. One bad element refuses the
// whole journal, even after two good groups.
INSTANTIATE_TEST_SUITE_P(
    Texts, UsbSessionTextTest,
    ::testing::Values(
        TextCase{"null", "null", true}, TextCase{"null_with_white_space", " \r\nnull\n\t", true},
        TextCase{"without_guards", with_group(std::string(R"({"values":[)") + parameter + R"(],"done":true})"), true},
        TextCase{"group_without_done", with_parameter(parameter), true},
        TextCase{"empty_groups_and_values", with_group(R"({"values":[]})"), true},
        TextCase{"every_value_kind", with_parameter(R"({"path":"p","before":{"Float":0.5},"after":{"Text":"x"}})"),
                 true},
        TextCase{"int_bounds",
                 with_parameter(R"({"path":"p","before":{"Int":-2147483648},"after":{"Int":2147483647}})"), true},
        TextCase{"guards", with_guards(R"([["/config/buslink/1-2",{"Int":0}],["/a",{"Float":-1}]])"), true},
        TextCase{"version_zero", with_version("0"), true}, TextCase{"version_two", with_version("2"), true},
        TextCase{"version_255", with_version("255"), true},
        TextCase{"any_kind", R"({"version":1,"identity":"","kind":"?","file":"f","groups":[]})", true},
        TextCase{"extra_keys_skipped",
                 R"({"version":1,"x":[1],"identity":"i","kind":"k","file":"","groups":[{"values":[{"path":"p",)"
                 R"("before":{"Int":1},"after":{"Int":2},"y":{}}],"z":null}],"x":2})",
                 true},
        TextCase{"empty", "", false}, TextCase{"white_space_only", " \n", false},
        TextCase{"text_after_null", "null null", false}, TextCase{"null_then_letter", "nullx", false},
        TextCase{"array", "[]", false}, TextCase{"version_256", with_version("256"), false},
        TextCase{"version_fraction", with_version("1.5"), false},
        TextCase{"version_as_float", with_version("1.0"), false},
        TextCase{"version_exponent", with_version("1e0"), false},
        TextCase{"version_negative", with_version("-1"), false},
        TextCase{"version_as_text", with_version("\"1\""), false},
        TextCase{"version_missing", R"({"identity":"i","kind":"k","file":"","groups":[]})", false},
        TextCase{"identity_null", R"({"version":1,"identity":null,"kind":"k","file":"","groups":[]})", false},
        TextCase{"kind_missing", R"({"version":1,"identity":"i","file":"","groups":[]})", false},
        TextCase{"file_missing", R"({"version":1,"identity":"i","kind":"k","groups":[]})", false},
        TextCase{"groups_missing", R"({"version":1,"identity":"i","kind":"k","file":""})", false},
        TextCase{"groups_null", R"({"version":1,"identity":"i","kind":"k","file":"","groups":null})", false},
        TextCase{"kind_repeated", R"({"version":1,"identity":"i","kind":"k","kind":"k","file":"","groups":[]})", false},
        TextCase{"guards_null", with_guards("null"), false},
        TextCase{"guard_of_three", with_guards(R"([["/a",{"Int":0},1]])"), false},
        TextCase{"guard_of_one", with_guards(R"([["/a"]])"), false},
        TextCase{"guard_path_number", with_guards(R"([[1,{"Int":0}]])"), false},
        TextCase{"guard_value_bare", with_guards(R"([["/a",0]])"), false},
        TextCase{"guard_as_object", with_guards(R"([{"path":"/a","value":{"Int":0}}])"), false},
        TextCase{"group_not_object", with_group("[]"), false},
        TextCase{"group_without_values", with_group(R"({"done":false})"), false},
        TextCase{"values_repeated", with_group(R"({"values":[],"values":[]})"), false},
        TextCase{"done_repeated", with_group(R"({"values":[],"done":true,"done":true})"), false},
        TextCase{"done_as_text", with_group(R"({"values":[],"done":"true"})"), false},
        TextCase{"parameter_without_after", with_parameter(R"({"path":"p","before":{"Int":1}})"), false},
        TextCase{"parameter_path_repeated",
                 with_parameter(R"({"path":"p","path":"p","before":{"Int":1},"after":{"Int":1}})"), false},
        TextCase{"value_int_as_float", with_parameter(R"({"path":"p","before":{"Int":3.0},"after":{"Int":1}})"), false},
        TextCase{"value_int_too_big", with_parameter(R"({"path":"p","before":{"Int":2147483648},"after":{"Int":1}})"),
                 false},
        TextCase{"value_bare_variant_name", with_parameter(R"({"path":"p","before":"Int","after":{"Int":1}})"), false},
        TextCase{"value_variant_lower_case", with_parameter(R"({"path":"p","before":{"int":1},"after":{"Int":1}})"),
                 false},
        TextCase{"value_two_keys", with_parameter(R"({"path":"p","before":{"Int":1,"Float":1.0},"after":{"Int":1}})"),
                 false},
        TextCase{"value_variant_repeated",
                 with_parameter(R"({"path":"p","before":{"Int":1,"Int":1},"after":{"Int":1}})"), false},
        TextCase{"value_empty_object", with_parameter(R"({"path":"p","before":{},"after":{"Int":1}})"), false},
        TextCase{"value_text_as_number", with_parameter(R"({"path":"p","before":{"Text":1},"after":{"Int":1}})"),
                 false},
        TextCase{"one_bad_group_spoils_all",
                 with_group(std::string(R"({"values":[]},{"values":[]},{"values":[{"path":"p"}]})")), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the three value kinds, a finished and an unfinished group, a quote that needs escaping
// and an empty text. The floats 0.5 and 0.75 are exact in binary, so they print short and compare
// equal after a round trip. The title stays unset, which the expected text below relies on.
Journal sample_journal() {
  Journal journal;
  journal.identity = "192.168.1.20:10023|FOH|X32C|4.06";
  journal.kind = "play";
  journal.file = "/R_1.wav";
  journal.groups = {
      Group{{Parameter{"/outputs/rec/01/src", OscValue::from_int(3), OscValue::from_int(1)},
             Parameter{"/auxin/07/mix/01/level", OscValue::from_float(0.5f), OscValue::from_float(0.75f)}},
            true},
      Group{{Parameter{"/config/name", OscValue::from_text("A\"b"), OscValue::from_text("")}}, false}};
  journal.guards = {Guard{"/config/auxlink/7-8", OscValue::from_int(1)}};
  return journal;
}

// The whole string is compared, so moving a field or adding white space fails here. A guard is
// written as a pair in an array, not as an object with named keys, and an unset title leaves no
// key at all.
TEST(UsbSessionText, WrittenCompactInDeclarationOrder) {
  EXPECT_EQ(usb_session_json(sample_journal()),
            R"({"version":1,"identity":"192.168.1.20:10023|FOH|X32C|4.06","kind":"play","file":"/R_1.wav",)"
            R"("groups":[{"values":[{"path":"/outputs/rec/01/src","before":{"Int":3},"after":{"Int":1}},)"
            R"({"path":"/auxin/07/mix/01/level","before":{"Float":0.5},"after":{"Float":0.75}}],"done":true},)"
            R"({"values":[{"path":"/config/name","before":{"Text":"A\"b"},"after":{"Text":""}}],"done":false}],)"
            R"("guards":[["/config/auxlink/7-8",{"Int":1}]]})");
}

TEST(UsbSessionText, RoundTripsAndWritesMissingGuardsAsAnEmptyList) {
  auto back = parse_usb_session(usb_session_json(sample_journal()));
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(back->has_value());
  // Two steps of unwrapping: the first star opens the parse result, the second the optional
  // journal inside it.
  EXPECT_EQ(**back, sample_journal());

  auto without_guards = parse_usb_session(R"({"version":2,"identity":"i","kind":"record","file":"",)"
                                          R"("groups":[{"values":[],"x":1}],"y":2})");
  ASSERT_TRUE(without_guards.ok());
  ASSERT_TRUE(without_guards->has_value());
  // The version read is kept, not replaced by the 1 that a new journal gets.
  EXPECT_EQ((*without_guards)->version, 2);
  EXPECT_FALSE((*without_guards)->groups.at(0).done);
  // Writing it again drops the unknown keys x and y and fills in what was left out: done becomes
  // false and guards becomes an empty list.
  EXPECT_EQ(usb_session_json(**without_guards),
            R"({"version":2,"identity":"i","kind":"record","file":"","groups":[{"values":[],"done":false}],)"
            R"("guards":[]})");

  // The text null is a success without a journal, which callers must keep apart from a text that
  // fails to parse.
  auto none = parse_usb_session("null");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// A take's title is an added key: written after the others by a journal that
// has one, read back, and absent from older journals.
TEST(UsbSessionText, CarriesTheTakesTitleWhenItHasOne) {
  // The values in braces follow the order in which the keys are written: version, identity, kind,
  // file, groups, guards. The title comes after them and is set separately.
  Journal journal{1, "i", "record", "/R_1.wav", {}, {}};
  journal.title = "Intro \"live\"";
  const std::string text = usb_session_json(journal);
  EXPECT_EQ(text, R"({"version":1,"identity":"i","kind":"record","file":"/R_1.wav","groups":[],"guards":[],)"
                  R"("title":"Intro \"live\""})");
  auto back = parse_usb_session(text);
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(**back, journal);

  auto older = parse_usb_session(R"({"version":1,"identity":"i","kind":"record","file":"/R_1.wav","groups":[]})");
  ASSERT_TRUE(older.ok() && older->has_value());
  EXPECT_FALSE((*older)->title.has_value());
  // The title may be absent, but when present it must be text; a number refuses the whole journal.
  EXPECT_FALSE(
      parse_usb_session(R"({"version":1,"identity":"i","kind":"record","file":"","groups":[],"title":3})").ok());
}

// Saving nothing counts as a success and is not the same as clearing, which writes null. The
// placeholder contents would show any rewrite or move of either file.
TEST(UsbSessionFile, SavingWithoutAJournalTouchesNothing) {
  TempFolder folder;
  write_text_file(folder / "usb-session.json", "current");
  write_text_file(folder / "usb-session.previous", "older");
  ASSERT_TRUE(save_usb_session(folder.path(), std::nullopt).ok());
  EXPECT_EQ(read_text_file(folder / "usb-session.json"), "current");
  EXPECT_EQ(read_text_file(folder / "usb-session.previous"), "older");
  EXPECT_EQ(read_text_file(folder / "usb-session.tmp"), "<missing>");
}

// Clearing writes null instead of deleting the file. The loader turns to the previous copy when
// the file is missing, so a deleted file would bring the cleared journal back.
TEST(UsbSessionFile, SaveThenClearLeavesTheLastJournalAsThePreviousCopy) {
  TempFolder folder;
  std::optional<Journal> journal = sample_journal();
  ASSERT_TRUE(save_usb_session(folder.path(), journal).ok());
  EXPECT_EQ(read_text_file(folder / "usb-session.json"), usb_session_json(*journal));
  // There was no earlier file to set aside on the first save, so no previous copy appears.
  EXPECT_EQ(read_text_file(folder / "usb-session.previous"), "<missing>");

  ASSERT_TRUE(clear_usb_session(folder.path(), journal).ok());
  // Clearing empties the caller's own optional as well, once the file has been written.
  EXPECT_FALSE(journal.has_value());
  EXPECT_EQ(read_text_file(folder / "usb-session.json"), "null");
  EXPECT_EQ(read_text_file(folder / "usb-session.previous"), usb_session_json(sample_journal()));

  // Clearing again, with no journal held, still writes null and keeps the former null.
  ASSERT_TRUE(clear_usb_session(folder.path(), journal).ok());
  EXPECT_EQ(read_text_file(folder / "usb-session.json"), "null");
  EXPECT_EQ(read_text_file(folder / "usb-session.previous"), "null");
}

// A journal whose text is exactly the given length.
Journal journal_of_length(std::size_t length) {
  Journal journal;
  const std::size_t bare = usb_session_json(journal).size();
  // Each f adds exactly one byte, as it needs no escape in JSON. The length must be at least that
  // of the bare text, or the unsigned subtraction wraps around to a huge count.
  journal.file.assign(length - bare, 'f');
  return journal;
}

// The cap is 4 * 1024 * 1024 = 4194304 bytes and is itself allowed; one byte more is refused
// before any of the three files is touched.
TEST(UsbSessionFile, CapsTheTextAtFourMebibytes) {
  TempFolder folder;
  write_text_file(folder / "usb-session.json", "current");
  write_text_file(folder / "usb-session.previous", "older");

  const std::optional<Journal> too_big = journal_of_length(usb_file_cap + 1);
  // Checks the helper and pins the cap to a literal number, so a changed constant fails here
  // instead of quietly moving the limit.
  ASSERT_EQ(usb_session_json(*too_big).size(), 4194305u);
  const Status refused = save_usb_session(folder.path(), too_big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "USB-geschiedenis te groot; de vorige gegevens en opnames zijn behouden");
  // The message promises that the earlier data are kept; these three reads hold it to that.
  EXPECT_EQ(read_text_file(folder / "usb-session.json"), "current");
  EXPECT_EQ(read_text_file(folder / "usb-session.previous"), "older");
  EXPECT_EQ(read_text_file(folder / "usb-session.tmp"), "<missing>");

  const std::optional<Journal> at_cap = journal_of_length(usb_file_cap);
  ASSERT_TRUE(save_usb_session(folder.path(), at_cap).ok());
  EXPECT_EQ(read_text_file(folder / "usb-session.json").size(), 4194304u);
}

// What the loader reads: the file, or its previous copy only when it is missing.
std::optional<std::optional<Journal>> load_like_the_store(const TempFolder& folder) {
  std::string text = read_text_file(folder / "usb-session.json");
  // A file that is present but does not parse is not replaced by the previous copy. With both
  // files missing the marker text itself goes to the parser, which refuses it.
  if (text == "<missing>") text = read_text_file(folder / "usb-session.previous");
  auto journal = parse_usb_session(text);
  // The outer optional is empty when parsing failed, the inner one when the text was null.
  // Returning the inner optional below fills the outer one even if the inner is empty, so a
  // cleared session still counts as loaded.
  if (!journal) return std::nullopt;
  return *journal;
}

// One row per file step that can fail. An empty step means that nothing fails, and the tests also
// derive the expected success from it.
struct FaultCase {
  const char* name;
  std::optional<FileStep> failing;
  bool new_content;  // else the old journal is read
};

// Both tests below run on the same rows, so saving and clearing are held to the same behaviour at
// each step.
class UsbSessionFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Differs from the sample in its file alone. Both are valid journals, so a comparison tells which
// of the two was read.
Journal old_journal() {
  Journal journal = sample_journal();
  journal.file = "";
  return journal;
}

TEST_P(UsbSessionFaultTest, SavingGivesTheOldOrTheNewJournal) {
  const auto& c = GetParam();
  TempFolder folder;
  write_text_file(folder / "usb-session.json", usb_session_json(old_journal()));
  // The previous copy starts as null, not as a journal. If a failed save left the loader with this
  // untouched copy, it would find no session and the comparison would fail.
  write_text_file(folder / "usb-session.previous", "null");
  const std::optional<Journal> journal = sample_journal();

  // Without a step the fault object lets the whole save run through.
  FailingFileOps ops = c.failing ? FailingFileOps{*c.failing} : FailingFileOps{};
  EXPECT_EQ(save_usb_session(folder.path(), journal, ops).ok(), !c.failing);
  // A folder that no longer parses gives an empty outer optional, which differs from both
  // journals, so a half-written file fails here too.
  EXPECT_EQ(load_like_the_store(folder), std::optional<Journal>(c.new_content ? sample_journal() : old_journal()));
  EXPECT_EQ(journal, sample_journal());
}

// After a failed clear, memory and disk must agree: the caller still holds the journal and the
// loader still finds it. Dropping it from memory first would leave a session on disk that the
// caller no longer knows about.
TEST_P(UsbSessionFaultTest, AFailedClearKeepsTheJournalHeld) {
  const auto& c = GetParam();
  TempFolder folder;
  write_text_file(folder / "usb-session.json", usb_session_json(old_journal()));
  write_text_file(folder / "usb-session.previous", "null");
  std::optional<Journal> journal = old_journal();

  FailingFileOps ops = c.failing ? FailingFileOps{*c.failing} : FailingFileOps{};
  EXPECT_EQ(clear_usb_session(folder.path(), journal, ops).ok(), !c.failing);
  // The journal is still held exactly when a step failed.
  EXPECT_EQ(journal.has_value(), c.failing.has_value());
  const auto loaded = load_like_the_store(folder);
  // Separates a file that cannot be read from a cleared one, before the inner optional is compared
  // below.
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, c.new_content ? std::nullopt : std::optional<Journal>(old_journal()));
}

// The new content is read solely when all steps succeed. Even when the last move fails the old
// journal is found: the file has by then become the previous copy, and the loader falls back to
// it.
INSTANTIATE_TEST_SUITE_P(Steps, UsbSessionFaultTest,
                         ::testing::Values(FaultCase{"all_succeed", std::nullopt, true},
                                           FaultCase{"create_fails", FileStep::create_tmp, false},
                                           FaultCase{"write_fails", FileStep::write_tmp, false},
                                           FaultCase{"flush_fails", FileStep::flush_tmp, false},
                                           FaultCase{"removing_previous_fails", FileStep::remove_previous, false},
                                           FaultCase{"moving_to_previous_fails", FileStep::move_to_previous, false},
                                           FaultCase{"moving_into_place_fails", FileStep::move_into_place, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// When both texts are equal the notice must stay; an empty second text means it goes.
struct NoticeCase {
  const char* name;
  std::string notice;
  std::string after;
};

class UsbSessionNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(UsbSessionNoticeTest, OnlyTheInterruptedSessionNoticeGoes) {
  EXPECT_EQ(notice_after_usb_session_cleared(GetParam().notice), GetParam().after);
}

// The match is on the opening sentence with its full stop. Text after that sentence goes along
// with it, while the same sentence without the full stop is kept, as is a notice about something
// else.
INSTANTIATE_TEST_SUITE_P(
    Notices, UsbSessionNoticeTest,
    ::testing::Values(NoticeCase{"start_notice", interrupted_usb_session_notice, ""},
                      NoticeCase{"first_sentence_only", "Een eerdere USB-sessie is onderbroken.", ""},
                      NoticeCase{"first_sentence_and_more", "Een eerdere USB-sessie is onderbroken. Iets.", ""},
                      NoticeCase{"one_byte_short", "Een eerdere USB-sessie is onderbroken",
                                 "Een eerdere USB-sessie is onderbroken"},
                      NoticeCase{"other_notice", "USB meldt 2 audio-uitval(len); controleer de opname",
                                 "USB meldt 2 audio-uitval(len); controleer de opname"},
                      NoticeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
