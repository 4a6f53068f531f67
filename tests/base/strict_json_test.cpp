/*
 * Pins which texts the strict JSON parser accepts and what the writers make of a value. A table
 * runs whole texts through the parser and looks only at acceptance; the single tests then look at
 * number kinds, the byte limit, key order and the replacement of invalid UTF-8. Sorted and ordered
 * values are tested side by side, because the two differ only in the order of their keys.
 */
#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace veltar {
namespace {

struct JsonCase {
  const char* name;
  std::string text;
  bool accepted;
};

class StrictJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(StrictJsonTest, AcceptsOnlyStrictJson) {
  const auto& c = GetParam();
  const auto parsed = parse_strict_json(c.text);
  EXPECT_EQ(parsed.ok(), c.accepted) << c.text;
}

// Two rows differ from an accepted neighbour by one detail: a key may return in a sibling object
// but not within one object, and 64 nested arrays pass where 65 do not. In the UTF-8 rows, C3
// opens a two-byte character that 28 cannot continue, and C0 AF spells a slash in two bytes
// instead of one.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictJsonTest,
    ::testing::Values(JsonCase{"object", R"({"a":1,"b":[true,null]})", true},
                      JsonCase{"white_space_around", " \t\r\n{}\n ", true},
                      JsonCase{"duplicate_key", R"({"a":1,"a":2})", false},
                      JsonCase{"duplicate_nested_key", R"({"x":{"a":1,"a":1}})", false},
                      JsonCase{"same_key_in_siblings", R"([{"a":1},{"a":1}])", true},
                      JsonCase{"byte_order_mark", "\xEF\xBB\xBF{}", false},
                      JsonCase{"trailing_text", "{} x", false},
                      JsonCase{"two_values", "{}{}", false},
                      JsonCase{"invalid_utf8_in_string", "{\"a\":\"\xC3\x28\"}", false},
                      JsonCase{"overlong_utf8", "{\"a\":\"\xC0\xAF\"}", false},
                      JsonCase{"lone_surrogate_escape", R"({"a":"\ud800"})", false},
                      JsonCase{"comment", "{}/*x*/", false},
                      JsonCase{"empty", "", false},
                      JsonCase{"depth_64", std::string(64, '[') + std::string(64, ']'), true},
                      JsonCase{"depth_65", std::string(65, '[') + std::string(65, ']'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The spelling decides the kind, not the value: 7.0 and 1e2 are whole numbers but count as floats.
// The value of u is 2^64 - 1, which fits only an unsigned 64-bit integer.
TEST(StrictJson, KeepsIntegersFloatsAndLargeUnsignedApart) {
  const auto parsed = parse_strict_json(R"({"i":7,"f":7.0,"e":1e2,"n":-3,"u":18446744073709551615})");
  ASSERT_TRUE(parsed.ok());
  const Json& value = *parsed;
  EXPECT_TRUE(is_json_integer(value["i"]));
  EXPECT_FALSE(is_json_integer(value["f"]));
  EXPECT_FALSE(is_json_integer(value["e"]));
  EXPECT_TRUE(is_json_integer(value["n"]));
  EXPECT_FALSE(is_json_unsigned(value["n"]));
  ASSERT_TRUE(is_json_unsigned(value["u"]));
  EXPECT_EQ(value["u"].get<std::uint64_t>(), 18446744073709551615ULL);
}

TEST(StrictJson, ByteLimitIsCheckedBeforeParsing) {
  JsonLimits limits;
  // The limit itself is allowed: "[12]" is 4 bytes and passes, "[123]" is 5 and is refused
  // although it is valid JSON.
  limits.max_bytes = 4;
  EXPECT_TRUE(parse_strict_json("[12]", limits).ok());
  EXPECT_FALSE(parse_strict_json("[123]", limits).ok());
}

TEST(StrictJson, WritersAreCompactAndKeepTheirOrder) {
  Json sorted;
  sorted["b"] = 1;
  sorted["a"] = "x";
  EXPECT_EQ(write_json(sorted), R"({"a":"x","b":1})");
  OrderedJson declared;
  declared["b"] = 1;
  declared["a"] = "x";
  EXPECT_EQ(write_json(declared), R"({"b":1,"a":"x"})");
}

TEST(StrictJson, WritingInvalidUtf8DoesNotThrow) {
  // The literal is split because a hex escape would otherwise take the b as another digit. The
  // stray FF byte comes out as EF BF BD, the replacement character U+FFFD.
  Json value = std::string("a\xFF" "b");
  EXPECT_EQ(write_json(value), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(StrictJson, OrderedParseKeepsWrittenOrder) {
  const auto parsed = parse_strict_ordered_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(write_json(*parsed), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace veltar
