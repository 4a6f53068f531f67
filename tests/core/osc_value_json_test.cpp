/*
 * Pins down how OSC values become JSON text and debug text, and which JSON turns back into a
 * value. Text goes out through osc_value_json_text; on the way back it passes parse_strict_json
 * first and then osc_value_from_json, so a refusal can come from either step. The cases share no
 * state. Floats get the closest attention, because their digits, sign and range must survive the
 * round trip unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/src/usb_osc/codec/osc_value.h"
#include "tests/support/comma_locale.h"

namespace veltar {
namespace {

TEST(OscValueJson, WritesTheOneKeyFormCompact) {
  EXPECT_EQ(osc_value_json_text(OscValue::from_int(5)), R"({"Int":5})");
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, so
  // -2147483648 would be the negation of a larger type.
  EXPECT_EQ(osc_value_json_text(OscValue::from_int(-2147483647 - 1)), R"({"Int":-2147483648})");
  EXPECT_EQ(osc_value_json_text(OscValue::from_float(0.5f)), R"({"Float":0.5})");
  EXPECT_EQ(osc_value_json_text(OscValue::from_float(1.0f)), R"({"Float":1.0})");
  EXPECT_EQ(osc_value_json_text(OscValue::from_float(0.37438905f)), R"({"Float":0.37438905})");
  // JSON has no infinity, so null stands in for it. This goes one way: the same text is among the
  // refused forms below, so an infinity cannot be read back.
  EXPECT_EQ(osc_value_json_text(OscValue::from_float(std::numeric_limits<float>::infinity())), R"({"Float":null})");
  EXPECT_EQ(osc_value_json_text(OscValue::from_text("X\"32")), R"({"Text":"X\"32"})");
}

// The Dutch desktop writes its decimals with a comma; the journal's floats
// must not change with it, nor read back differently.
TEST(OscValueJson, WritesAndReadsFloatsTheSameUnderACommaLocale) {
  testing::ScopedCommaLocale dutch;
  // Without the locale the numbers would be formatted the ordinary way, and the test would pass
  // without proving anything.
  if (!dutch.active()) GTEST_SKIP() << testing::comma_locale_name << " is not installed";
  const std::pair<float, const char*> cases[] = {
      {0.5f, R"({"Float":0.5})"},    {0.37438905f, R"({"Float":0.37438905})"}, {-3.25f, R"({"Float":-3.25})"},
      {1e-7f, R"({"Float":1e-07})"}, {123456.789f, R"({"Float":123456.79})"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(osc_value_json_text(OscValue::from_float(value)), text) << value;
    const auto back = osc_value_from_json(*parse_strict_json(text));
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(back->as_float(), value) << text;
  }
  EXPECT_EQ(osc_value_debug_text(OscValue::from_float(0.5f)), "Float(0.5)");
}

TEST(OscValueJson, RoundTripsEveryKind) {
  // Covers both zeros, the largest float, the negative of the smallest normal one and the smallest
  // subnormal, 1.4e-45, where lost digits or flushing to zero would show.
  const float floats[] = {0.0f, -0.0f, 1e-7f, 0.1f, 3.4028235e38f, -1.17549435e-38f, 1.4e-45f, 123456.789f};
  for (const float f : floats) {
    const auto text = osc_value_json_text(OscValue::from_float(f));
    const auto parsed = parse_strict_json(text);
    ASSERT_TRUE(parsed.ok()) << text;
    const auto back = osc_value_from_json(*parsed);
    ASSERT_TRUE(back.ok()) << text;
    // -0.0f == 0.0f is true, so the equality below cannot notice a lost minus sign.
    EXPECT_EQ(std::signbit(back->as_float()), std::signbit(f));
    EXPECT_EQ(back->as_float(), f) << text;
  }
  for (const auto& value : {OscValue::from_int(7), OscValue::from_text("Zomer \"live\"\n")}) {
    const auto back = osc_value_from_json(*parse_strict_json(osc_value_json_text(value)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, value);
  }
}

TEST(OscValueJson, RefusesEveryOtherForm) {
  // An object needs exactly one known key with a value of that key's kind. Int takes an integer
  // from -2147483648 to 2147483647, so 5.0 and 2147483648 fall outside. 1e39 fits a double but not
  // a float; 1e400 fits neither.
  const char* refused[] = {
      R"("X32")",           R"({})",          R"({"Int":1,"Float":1})", R"({"Bool":true})",
      R"({"Int":"5"})",     R"({"Int":5.0})", R"({"Int":2147483648})",  R"({"Int":-2147483649})",
      R"({"Float":null})",  R"({"Float":"1"})", R"({"Text":5})",        R"({"Float":1e39})",
      R"({"Float":-1e39})", R"({"Float":1e400})",
  };
  for (const char* text : refused) {
    const auto parsed = parse_strict_json(text);
    if (!parsed.ok()) continue;  // also refused, by the JSON reader
    EXPECT_FALSE(osc_value_from_json(*parsed).ok()) << text;
  }
  const auto spaced = parse_strict_json(" { \"Float\" : 1 } ");
  ASSERT_TRUE(spaced.ok());
  // A whole number is accepted for Float, though 5.0 is refused for Int.
  EXPECT_EQ(*osc_value_from_json(*spaced), OscValue::from_float(1.0f));
}

TEST(OscValueJson, ReadsAnyNumberAsTheNearestFloatWithinRange) {
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218; the tie goes to the
  // even one, 16777216.
  const std::pair<const char*, float> cases[] = {
      {R"({"Float":1e-7})", 1e-7f},
      {R"({"Float":1E-07})", 1e-7f},
      {R"({"Float":16777217})", 16777216.0f},
      {R"({"Float":-0.0})", -0.0f},
      {R"({"Float":3.4028235e38})", 3.4028235e38f},
      {R"({"Float":-3.4028235e38})", -3.4028235e38f},
      {R"({"Float":1e-50})", 0.0f},  // below the smallest subnormal: the nearest float is zero
      {R"({"Float":0.1})", 0.1f},
  };
  for (const auto& [text, expected] : cases) {
    const auto value = osc_value_from_json(*parse_strict_json(text));
    ASSERT_TRUE(value.ok()) << text;
    EXPECT_EQ(value->as_float(), expected) << text;
    EXPECT_EQ(std::signbit(value->as_float()), std::signbit(expected)) << text;
  }
  // Past the largest float a number would become an infinity that could not be written back.
  EXPECT_FALSE(osc_value_from_json(*parse_strict_json(R"({"Float":3.5e38})")).ok());
}

TEST(OscValueDebug, NamesKindAndContent) {
  EXPECT_EQ(osc_value_debug_text(OscValue::from_int(5)), "Int(5)");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_float(1.0f)), "Float(1.0)");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_float(0.5f)), "Float(0.5)");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_text("a\"b\\c\n")), R"(Text("a\"b\\c\n"))");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_int(-2147483647 - 1)), "Int(-2147483648)");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_float(-3.0f)), "Float(-3.0)");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_float(0.37438905f)), "Float(0.37438905)");
  EXPECT_EQ(osc_value_debug_text(OscValue::from_text("\x01\u00E9")), "Text(\"\\u{1}\u00E9\")");
}

}  // namespace
}  // namespace veltar
