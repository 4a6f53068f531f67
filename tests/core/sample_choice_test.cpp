/*
 * Checks how a sample choice is read from JSON text, written back and held to its rules. The tests
 * start from one valid choice, kept both as text and as a struct with equal values, and vary it a
 * little at a time so that a failure points at a single cause. Reading and ruling are tested
 * apart: choice_from_text refuses wrong shapes, types and sizes, while validate_choice judges the
 * values of a choice that already has the right form. Two written forms are compared byte by byte,
 * one in declaration order and one in key order.
 */
#include "core/src/sample_control/sample_choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace veltar {
namespace {

constexpr const char* leader_id = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr const char* choice_id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The JSON text of a choice object; each field's raw JSON may be replaced,
// or left out with "-".
std::string choice_text(std::map<std::string, std::string> changes = {}) {
  // Keys that start with "leader." belong to the nested object and the bare ones to the outer
  // object, so the two version fields can be changed apart. Values are raw JSON: a text value
  // carries its own quotes, and malformed values can be put in as they are.
  std::map<std::string, std::string> fields = {{"leader.version", "1"},
                                               {"leader.leader", std::string("\"") + leader_id + "\""},
                                               {"leader.milliseconds", "1700000000000"},
                                               {"leader.counter", "3"},
                                               {"leader.choice", std::string("\"") + choice_id + "\""},
                                               {"version", "1"},
                                               {"scope", "\"band:main\""},
                                               {"revision", "7"},
                                               {"route", "\"usb\""},
                                               {"name", "\"Samples van Anna\""}};
  // A replacement may also use the bare key leader, which the defaults lack; that is how a case
  // puts a text or an array where the nested object belongs.
  for (auto& [key, value] : changes) fields[key] = value;
  const auto add = [&](std::string& out, const std::string& key, const std::string& shown) {
    if (fields[key] == "-") return;
    // An opening brace as last character means nothing was added yet, so no comma is due. Testing
    // the text rather than an index keeps the commas right when the first fields are left out.
    if (out.back() != '{') out += ",";
    out += "\"" + shown + "\":" + fields[key];
  };
  std::string leader = "{";
  for (const char* key : {"version", "leader", "milliseconds", "counter", "choice"}) {
    add(leader, std::string("leader.") + key, key);
  }
  leader += "}";
  // A leader given by the case wins over the one just built. Without this test leader_as_text
  // would print the normal object and be read.
  if (!fields.contains("leader")) fields["leader"] = leader;
  std::string out = "{";
  for (const char* key : {"version", "scope", "leader", "revision", "route", "name"}) add(out, key, key);
  return out + "}";
}

Choice valid_choice() {
  // Must hold the same values as the defaults of choice_text, since the reading tests compare the
  // parsed text with this object. It also passes validate_choice, which lets each rule case blame
  // its own change.
  return Choice{1, "band:main", Leader{1, leader_id, 1700000000000ULL, 3, choice_id}, 7, "usb", "Samples van Anna"};
}

struct ReadCase {
  const char* name;
  std::string text;
  // Whether the reader accepts the text, which says nothing about the rules: version 2 reads here
  // and is refused by validate_choice.
  bool reads;
};

class SampleChoiceReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SampleChoiceReadTest, ReadsOnlyTheDeclaredForm) {
  const auto& c = GetParam();
  EXPECT_EQ(choice_from_text(c.text).ok(), c.reads) << c.text;
}

// Bounds are tried around the width of the integers: counter 4294967295 fits 32 bits and
// 4294967296 does not, and version 256 no longer fits a byte. 3.0 and 7e0 are refused although
// they equal whole numbers, as only integer notation is read. Some cases slip extra text in
// through a raw value: the counter of extra_key_in_leader brings a second key along, and
// repeated_key yields name twice, refused even though both values are equal. An array needs
// exactly the declared number of values. White space may follow the value, other text may not.
INSTANTIATE_TEST_SUITE_P(
    Texts, SampleChoiceReadTest,
    ::testing::Values(ReadCase{"object", choice_text(), true},
                      ReadCase{"white_space_after", choice_text() + " \r\n\t", true},
                      ReadCase{
                          "keys_in_any_order",
                          std::string(R"({"name":"n","route":"midi","revision":1,"leader":{"choice":"c","counter":0,)"
                                      R"("milliseconds":1,"leader":"l","version":1},"scope":"s","version":1})"),
                          true},
                      ReadCase{"array_form",
                               std::string("[1,\"band:main\",[1,\"") + leader_id + "\",1700000000000,3,\"" + choice_id +
                                   "\"],7,\"usb\",\"Samples van Anna\"]",
                               true},
                      ReadCase{"version_two_reads", choice_text({{"version", "2"}}), true},
                      ReadCase{"counter_largest", choice_text({{"leader.counter", "4294967295"}}), true},
                      ReadCase{"revision_largest_64_bit", choice_text({{"revision", "18446744073709551615"}}), true},
                      ReadCase{"version_256", choice_text({{"version", "256"}}), false},
                      ReadCase{"leader_version_256", choice_text({{"leader.version", "256"}}), false},
                      ReadCase{"counter_past_32_bits", choice_text({{"leader.counter", "4294967296"}}), false},
                      ReadCase{"counter_fraction", choice_text({{"leader.counter", "3.5"}}), false},
                      ReadCase{"counter_as_float", choice_text({{"leader.counter", "3.0"}}), false},
                      ReadCase{"revision_exponent", choice_text({{"revision", "7e0"}}), false},
                      ReadCase{"revision_past_64_bits", choice_text({{"revision", "18446744073709551616"}}), false},
                      ReadCase{"milliseconds_negative", choice_text({{"leader.milliseconds", "-1"}}), false},
                      ReadCase{"revision_as_text", choice_text({{"revision", "\"7\""}}), false},
                      ReadCase{"route_null", choice_text({{"route", "null"}}), false},
                      ReadCase{"name_number", choice_text({{"name", "5"}}), false},
                      ReadCase{"leader_uuid_number", choice_text({{"leader.leader", "5"}}), false},
                      ReadCase{"extra_key", choice_text().replace(1, 0, "\"extra\":1,"), false},
                      ReadCase{"extra_key_in_leader", choice_text({{"leader.counter", "3,\"x\":0"}}), false},
                      ReadCase{"missing_counter", choice_text({{"leader.counter", "-"}}), false},
                      ReadCase{"missing_name", choice_text({{"name", "-"}}), false},
                      ReadCase{"repeated_key", choice_text({{"name", "\"a\",\"name\":\"a\""}}), false},
                      ReadCase{"leader_as_text", choice_text({{"leader", "\"x\""}}), false},
                      ReadCase{"leader_array_too_short", choice_text({{"leader", "[1,\"a\",1,3]"}}), false},
                      ReadCase{"array_too_long", "[1,\"s\",[1,\"a\",1,3,\"b\"],7,\"usb\",\"n\",0]", false},
                      ReadCase{"array_too_short", "[1,\"s\",[1,\"a\",1,3,\"b\"],7,\"usb\"]", false},
                      ReadCase{"text_after", choice_text() + "x", false}, ReadCase{"string", "\"usb\"", false},
                      ReadCase{"number", "1", false}, ReadCase{"null", "null", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The outer value is an array while its leader is an object, so the two forms may be mixed level
// by level. An array has no keys, so its places carry the meaning: version, scope, leader,
// revision, route and name, in that order.
TEST(SampleChoiceRead, ArrayAndObjectFormsGiveTheSameChoice) {
  auto object = choice_from_text(choice_text());
  auto array = choice_from_text(std::string("[1,\"band:main\",{\"version\":1,\"leader\":\"") + leader_id +
                                "\",\"milliseconds\":1700000000000,\"counter\":3,\"choice\":\"" + choice_id +
                                "\"},7,\"usb\",\"Samples van Anna\"]");
  ASSERT_TRUE(object.ok());
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*object, valid_choice());
  EXPECT_EQ(*array, valid_choice());
}

TEST(SampleChoiceWrite, WritesDeclarationOrderAndReadsBack) {
  Choice choice = valid_choice();
  // Mixes characters the writer treats differently: the quote and the backslash get a backslash,
  // the tab becomes a short escape, while the slash, the delete byte and the two bytes of the
  // accented letter go out as they are. The tab would fail validate_choice, so writing and reading
  // do not apply the rules.
  choice.name = "Zeg \"ja\"\\/\t\x7f\xC3\xA9";
  const std::string text = choice_json_text(choice);
  EXPECT_EQ(text, std::string("{\"version\":1,\"scope\":\"band:main\",\"leader\":{\"version\":1,\"leader\":\"") +
                      leader_id + "\",\"milliseconds\":1700000000000,\"counter\":3,\"choice\":\"" + choice_id +
                      "\"},\"revision\":7,\"route\":\"usb\",\"name\":\"Zeg \\\"ja\\\"\\\\/\\t\x7f\xC3\xA9\"}");
  auto back = choice_from_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, choice);
  EXPECT_EQ(choice_json_text(*back), text);
}

TEST(SampleChoiceWrite, TheViewFormIsKeyOrdered) {
  // Same values as choice_json_text gives but sorted by key at both levels, so leader comes first
  // and version last; the bytes of the two forms cannot be compared with each other.
  EXPECT_EQ(write_json(choice_view_json(valid_choice())),
            std::string("{\"leader\":{\"choice\":\"") + choice_id + "\",\"counter\":3,\"leader\":\"" + leader_id +
                "\",\"milliseconds\":1700000000000,\"version\":1},\"name\":\"Samples van Anna\",\"revision\":7,"
                "\"route\":\"usb\",\"scope\":\"band:main\",\"version\":1}");
}

struct RuleCase {
  const char* name;
  std::function<void(Choice&)> change;
  bool valid;
};

class SampleChoiceRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SampleChoiceRuleTest, ValidatesEveryRule) {
  Choice choice = valid_choice();
  GetParam().change(choice);
  const Status result = validate_choice(choice);
  EXPECT_EQ(result.ok(), GetParam().valid);
  if (!result.ok()) {
    EXPECT_EQ(result.error(), "Ongeldige samplekeuze van de leider");
  }
}

// Repeats a piece of several bytes, which the count constructor of std::string cannot do as it
// repeats a single char.
std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Scope is limited in bytes, 100 passing and 101 failing, but name in characters: 40 two-byte
// letters are 80 bytes and pass, 41 letters of one byte fail. Milliseconds and revision run from 1
// to 9007199254740991, which is 2^53 - 1, while counter may be 0. Control characters in a name are
// refused up to U+009F, written C2 9F, and U+00A0 just after it is accepted. Its literal is split
// before the b, because the hex escape would otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Rules, SampleChoiceRuleTest,
    ::testing::Values(
        RuleCase{"valid", [](Choice&) {}, true},
        RuleCase{"version_two", [](Choice& c) { c.version = 2; }, false},
        RuleCase{"leader_version_zero", [](Choice& c) { c.leader.version = 0; }, false},
        RuleCase{"leader_not_uuid", [](Choice& c) { c.leader.leader = "anna"; }, false},
        RuleCase{"choice_hyphen_misplaced",
                 [](Choice& c) { c.leader.choice = "0a1b2c3d4-e5f-4a6b-8c7d-9e0f1a2b3c4d"; }, false},
        RuleCase{"choice_not_hex", [](Choice& c) { c.leader.choice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g"; }, false},
        RuleCase{"uuid_braced", [](Choice& c) { c.leader.leader = "{6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c}"; }, true},
        RuleCase{"uuid_urn_upper_prefix",
                 [](Choice& c) { c.leader.choice = "URN:UUID:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"; }, true},
        RuleCase{"uuid_upper_hex", [](Choice& c) { c.leader.leader = "6F1C2B3A9D4E4F5A8B6C7D8E9F0A1B2C"; }, true},
        RuleCase{"uuid_all_zero", [](Choice& c) { c.leader.choice = "00000000-0000-0000-0000-000000000000"; }, true},
        RuleCase{"milliseconds_zero", [](Choice& c) { c.leader.milliseconds = 0; }, false},
        RuleCase{"milliseconds_largest", [](Choice& c) { c.leader.milliseconds = 9007199254740991ULL; }, true},
        RuleCase{"milliseconds_past_53_bits", [](Choice& c) { c.leader.milliseconds = 9007199254740992ULL; }, false},
        RuleCase{"revision_zero", [](Choice& c) { c.revision = 0; }, false},
        RuleCase{"revision_largest", [](Choice& c) { c.revision = 9007199254740991ULL; }, true},
        RuleCase{"revision_past_53_bits", [](Choice& c) { c.revision = 9007199254740992ULL; }, false},
        RuleCase{"counter_zero", [](Choice& c) { c.leader.counter = 0; }, true},
        RuleCase{"counter_largest", [](Choice& c) { c.leader.counter = 4294967295U; }, true},
        RuleCase{"scope_100_bytes", [](Choice& c) { c.scope = std::string(100, 'a'); }, true},
        RuleCase{"scope_101_bytes", [](Choice& c) { c.scope = std::string(101, 'a'); }, false},
        RuleCase{"scope_empty", [](Choice& c) { c.scope = ""; }, false},
        RuleCase{"scope_every_allowed_kind", [](Choice& c) { c.scope = "Az09-:_"; }, true},
        RuleCase{"scope_space", [](Choice& c) { c.scope = "band main"; }, false},
        RuleCase{"scope_dot", [](Choice& c) { c.scope = "band.main"; }, false},
        RuleCase{"scope_slash", [](Choice& c) { c.scope = "band/main"; }, false},
        RuleCase{"scope_accented_letter", [](Choice& c) { c.scope = "caf\xC3\xA9"; }, false},
        RuleCase{"route_device", [](Choice& c) { c.route = "device"; }, true},
        RuleCase{"route_midi", [](Choice& c) { c.route = "midi"; }, true},
        RuleCase{"route_upper_case", [](Choice& c) { c.route = "USB"; }, false},
        RuleCase{"route_space_after", [](Choice& c) { c.route = "usb "; }, false},
        RuleCase{"route_space_before", [](Choice& c) { c.route = " usb"; }, false},
        RuleCase{"name_empty", [](Choice& c) { c.name = ""; }, false},
        RuleCase{"name_40_two_byte_letters", [](Choice& c) { c.name = repeated("\xC3\xA9", 40); }, true},
        RuleCase{"name_41_characters", [](Choice& c) { c.name = std::string(41, 'a'); }, false},
        RuleCase{"name_tab", [](Choice& c) { c.name = "a\tb"; }, false},
        RuleCase{"name_line_feed", [](Choice& c) { c.name = "a\nb"; }, false},
        RuleCase{"name_delete", [](Choice& c) { c.name = "a\x7f"; }, false},
        RuleCase{"name_next_line", [](Choice& c) { c.name = "a\xC2\x85"; }, false},
        RuleCase{"name_u009f", [](Choice& c) { c.name = "a\xC2\x9F"; }, false},
        RuleCase{"name_no_break_space", [](Choice& c) { c.name = "a\xC2\xA0" "b"; }, true},
        RuleCase{"name_emoji", [](Choice& c) { c.name = "Drums \xF0\x9F\xA5\x81"; }, true},
        RuleCase{"name_invalid_utf8", [](Choice& c) { c.name = "a\xC3"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleChoiceRoute, OnlyExactlyUsbRoutesToTheStick) {
  Choice choice = valid_choice();
  EXPECT_TRUE(is_usb_route(choice));
  // device and midi are valid routes that are not USB. The other two would match only if case were
  // folded or blanks trimmed, which must not happen.
  for (const char* route : {"device", "midi", "USB", "usb "}) {
    choice.route = route;
    EXPECT_FALSE(is_usb_route(choice)) << route;
  }
}

}  // namespace
}  // namespace veltar
