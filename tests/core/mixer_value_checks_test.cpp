/*
 * Checks how two mixer values are compared and how a value is unwrapped as an integer or a text.
 * Floats match within a small tolerance, while integers and texts must be equal and values of
 * different kinds never match.
 */
#include "core/src/usb_osc/mixer_value_checks.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltar {
namespace {

struct MatchCase {
  const char* name;
  OscValue a;
  OscValue b;
  bool match;
};

class ValuesMatch : public ::testing::TestWithParam<MatchCase> {};

// Each pair is compared in both orders, so the rule has to be symmetric.
TEST_P(ValuesMatch, ComparesByTheMixersRule) {
  const auto& c = GetParam();
  EXPECT_EQ(values_match(c.a, c.b), c.match);
  EXPECT_EQ(values_match(c.b, c.a), c.match);
}

const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// From 0.5, a value 0.0005 away still matches and one 0.0006 away does not. Infinity minus
// infinity is NaN, and no comparison with NaN holds, so even two equal infinities fail a rule
// based on their difference.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ValuesMatch,
    ::testing::Values(
        MatchCase{"float_within_tolerance", OscValue::from_float(0.5f), OscValue::from_float(0.5005f), true},
        MatchCase{"float_beyond_tolerance", OscValue::from_float(0.5f), OscValue::from_float(0.5006f), false},
        MatchCase{"fader_read_back", OscValue::from_float(0.37438905f), OscValue::from_float(0.3745f), true},
        MatchCase{"equal_floats", OscValue::from_float(-0.0f), OscValue::from_float(0.0f), true},
        MatchCase{"nan_never_matches", OscValue::from_float(nan), OscValue::from_float(nan), false},
        MatchCase{"infinities_differ_by_nan", OscValue::from_float(infinity), OscValue::from_float(infinity), false},
        MatchCase{"equal_ints", OscValue::from_int(4), OscValue::from_int(4), true},
        MatchCase{"ints_exactly", OscValue::from_int(4), OscValue::from_int(5), false},
        MatchCase{"int_and_float", OscValue::from_int(1), OscValue::from_float(1.0f), false},
        MatchCase{"equal_texts", OscValue::from_text("R_01.wav"), OscValue::from_text("R_01.wav"), true},
        MatchCase{"texts_byte_for_byte", OscValue::from_text("a"), OscValue::from_text("A"), false},
        MatchCase{"text_and_int", OscValue::from_text("1"), OscValue::from_int(1), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is converted: the float 1.0 and the text "1" are both refused as integers, and the
// integer 1 as a text.
TEST(ExpectKind, GivesTheContentOrTheKindsText) {
  EXPECT_EQ(*expect_int(OscValue::from_int(-3)), -3);
  EXPECT_EQ(expect_int(OscValue::from_float(1.0f)).error(), "X32: geheel getal verwacht");
  EXPECT_EQ(expect_int(OscValue::from_text("1")).error(), "X32: geheel getal verwacht");
  EXPECT_EQ(*expect_text(OscValue::from_text("X32")), "X32");
  EXPECT_EQ(expect_text(OscValue::from_int(1)).error(), "X32: tekst verwacht");
}

}  // namespace
}  // namespace veltar
