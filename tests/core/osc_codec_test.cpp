/*
 * Checks the OSC codec byte by byte in both directions. Small helpers build the padded texts and
 * big-endian words of a message by hand, so the expected bytes do not depend on the encoder under
 * test. A round trip then joins encoder and decoder, and a table of mostly malformed messages
 * fixes which error the decoder gives. Since a message can be wrong in several ways at once, that
 * table also fixes the order of the decoder's checks.
 */
#include "core/src/usb_osc/codec/osc_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace veltar {
namespace {

// A text with its NUL and padding, as the wire carries it.
std::string pad(std::string text) {
  // Added before the length is looked at, so a text whose length is already a multiple of four
  // grows by four bytes, and an empty text becomes four NULs.
  text.push_back('\0');
  while (text.size() % 4 != 0) text.push_back('\0');
  return text;
}

// Puts the highest byte first whatever the machine's own byte order: 0x3F000000 becomes 3F 00 00
// 00.
std::string word(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string with_size(std::size_t total) {
  // "/big" ",s" and one text argument, exactly `total` bytes (a multiple of 4).
  const std::string head = pad("/big") + pad(",s");
  // The head takes 8 + 4 = 12 bytes. For a total of 8192 the text is 8179 letters, and its NUL
  // brings it to 8180, a multiple of four, so pad adds nothing more. A total below 13 would wrap
  // around in the unsigned subtraction.
  return head + pad(std::string(total - head.size() - 1, 'x'));
}

// The explicit lengths are needed because a string built from a bare literal stops at its first
// NUL. For "/xinfo" they count 6 + 2 bytes of address and 4 of type tags; the comma is there even
// without arguments.
TEST(OscEncode, PadsEveryItemToFourBytes) {
  EXPECT_EQ(osc_encode("/xinfo", {}), std::string("/xinfo\0\0,\0\0\0", 12));
  EXPECT_EQ(osc_encode("/node", {OscValue::from_text("config/routing/IN")}),
            std::string("/node\0\0\0,s\0\0config/routing/IN\0\0\0", 32));
  // A four-byte address still needs its NUL, so four of them follow it.
  EXPECT_EQ(osc_encode("/abc", {}), std::string("/abc\0\0\0\0,\0\0\0", 12));
}

TEST(OscEncode, WritesNumbersBigEndian) {
  // -2 is 0xFFFFFFFE in two's complement and 0.5 is 0x3F000000 as an IEEE 754 float. The empty
  // text still takes four bytes.
  EXPECT_EQ(osc_encode("/a", {OscValue::from_int(-2), OscValue::from_float(0.5f), OscValue::from_text("")}),
            pad("/a") + pad(",ifs") + word(0xFFFFFFFE) + word(0x3F000000) + std::string(4, '\0'));
}

TEST(OscDecode, ReadsBackWhatWasEncoded) {
  const std::vector<OscValue> arguments{OscValue::from_int(INT32_MIN),  OscValue::from_float(-0.0f),
                                        OscValue::from_float(1.4e-45f), OscValue::from_text("Zomer \u00E9"),
                                        OscValue::from_text(""),        OscValue::from_float(0.37438905f),
                                        OscValue::from_int(INT32_MAX),  OscValue::from_text("abc")};
  const auto decoded = osc_decode(osc_encode("/ch/01/mix/fader", arguments));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->address, "/ch/01/mix/fader");
  // Float equality treats -0.0 and 0.0 as the same, so the sign is checked separately below.
  // ASSERT guards the indexing there.
  ASSERT_EQ(decoded->arguments, arguments);
  // Negative zero and subnormals come through bit for bit.
  EXPECT_TRUE(std::signbit(decoded->arguments[1].as_float()));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(decoded->arguments[2].as_float()), 1u);
}

// The position is both input and output: "/abc" with its NUL and padding moves it from 0 to 8,
// "xy" on to 12. Reading at the very end is an error, not an empty text.
TEST(OscReadText, MovesPastThePadding) {
  const std::string bytes = pad("/abc") + pad("xy");
  std::size_t position = 0;
  EXPECT_EQ(*osc_read_text(bytes, position), "/abc");
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(*osc_read_text(bytes, position), "xy");
  EXPECT_EQ(position, 12u);
  const auto past_end = osc_read_text(bytes, position);
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(past_end.error(), "OSC-tekst afgebroken");
}

// The bytes are held in a std::string because they contain NULs, which a plain C string could not
// carry.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string error;  // empty: decodes
};

class OscDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OscDecodeTable, GivesTheFirstFailingCheck) {
  const auto& c = GetParam();
  const auto decoded = osc_decode(c.bytes);
  if (c.error.empty()) {
    EXPECT_TRUE(decoded.ok()) << decoded.error();
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// A message may be 8192 bytes long. The size comes first: 8193 letters without a NUL give this
// error, not the one for a cut-off text.
const std::string too_large = "OSC-antwoord te groot";
const std::string cut_text = "OSC-tekst afgebroken";
// Covers both a byte other than zero after the NUL and a message that ends inside the padding,
// such as "/abcd" with one NUL, 6 bytes where 8 are due.
const std::string bad_padding = "OSC-padding ongeldig";
// Texts must be UTF-8. The cases use a byte that never occurs in it, a lead byte with nothing
// after it, and ED A0 80, which encodes a surrogate.
const std::string bad_text = "OSC-tekst ongeldig";
// One text for a bad address, type tags without a comma and more than sixteen arguments. It is
// judged after both texts were read but before any argument: "a" with an infinite float gives this
// error, not the one for the number.
const std::string bad_shape = "OSC-adres of argumenten ongeldig";
const std::string cut_number = "OSC-getal afgebroken";
const std::string bad_number = "OSC-getal ongeldig";
// Four bytes are taken before the type letter is judged. So ",T" followed by four bytes ends here,
// but with two bytes or none it is reported as a cut-off number.
const std::string unsupported = "OSC-type niet ondersteund";
// Bytes left after the last argument are refused even when they are zero and keep the length a
// multiple of four.
const std::string extra = "Extra OSC-gegevens";

INSTANTIATE_TEST_SUITE_P(
    Messages, OscDecodeTable,
    ::testing::Values(
        DecodeCase{"largest_message", with_size(8192), ""},
        DecodeCase{"one_byte_too_many", with_size(8192) + std::string(1, '\0'), too_large},
        DecodeCase{"size_checked_before_anything", std::string(8193, 'x'), too_large},
        DecodeCase{"empty_datagram", "", cut_text}, DecodeCase{"address_without_nul", "/abc", cut_text},
        DecodeCase{"ends_after_address", pad("/a"), cut_text},
        DecodeCase{"padding_not_zero", std::string("/a\0x,\0\0\0", 8), bad_padding},
        DecodeCase{"padding_cut_off", std::string("/abcd\0", 6), bad_padding},
        DecodeCase{"address_not_utf8", pad("/\xFF") + pad(","), bad_text},
        DecodeCase{"type_tags_not_utf8", pad("/a") + pad(",\xC3"), bad_text},
        DecodeCase{"no_arguments", pad("/a") + pad(","), ""},
        DecodeCase{"empty_address", pad("") + pad(","), bad_shape},
        DecodeCase{"address_without_slash", pad("a") + pad(","), bad_shape},
        DecodeCase{"type_tags_read_before_address_judged", pad("a"), cut_text},
        DecodeCase{"type_tags_without_comma", pad("/a") + pad("i") + word(1), bad_shape},
        DecodeCase{"empty_type_tags", pad("/a") + pad(""), bad_shape},
        DecodeCase{"sixteen_arguments", pad("/a") + pad("," + std::string(16, 'i')) + std::string(64, '\0'), ""},
        DecodeCase{"seventeen_arguments", pad("/a") + pad("," + std::string(17, 'i')) + std::string(68, '\0'),
                   bad_shape},
        DecodeCase{"shape_judged_before_arguments", pad("a") + pad(",f") + word(0x7F800000), bad_shape},
        DecodeCase{"node_reply_of_the_console", pad("node") + pad(",s") + pad("/config/routing/IN AN1-8"), ""},
        DecodeCase{"nod", pad("nod") + pad(",s") + pad("x"), bad_shape},
        DecodeCase{"xnode", pad("xnode") + pad(",s") + pad("x"), bad_shape},
        DecodeCase{"empty_address_with_text", pad("") + pad(",s") + pad("x"), bad_shape},
        DecodeCase{"node_with_more", pad("node/x") + pad(","), bad_shape},
        DecodeCase{"int_cut_short", pad("/a") + pad(",i") + std::string(2, '\0'), cut_number},
        DecodeCase{"int_missing", pad("/a") + pad(",i"), cut_number},
        DecodeCase{"float_infinity", pad("/a") + pad(",f") + word(0x7F800000), bad_number},
        DecodeCase{"float_minus_infinity", pad("/a") + pad(",f") + word(0xFF800000), bad_number},
        DecodeCase{"float_nan", pad("/a") + pad(",f") + word(0x7FC00001), bad_number},
        DecodeCase{"float_negative_zero", pad("/a") + pad(",f") + word(0x80000000), ""},
        DecodeCase{"float_subnormal", pad("/a") + pad(",f") + word(0x00000001), ""},
        DecodeCase{"unknown_type_with_four_bytes", pad("/a") + pad(",T") + word(0), unsupported},
        DecodeCase{"unknown_type_with_two_bytes", pad("/a") + pad(",T") + std::string(2, '\0'), cut_number},
        DecodeCase{"unknown_type_at_the_end", pad("/a") + pad(",T"), cut_number},
        DecodeCase{"text_argument_missing", pad("/a") + pad(",s"), cut_text},
        DecodeCase{"text_argument_without_nul", pad("/a") + pad(",s") + "abcd", cut_text},
        DecodeCase{"text_argument_padding_cut", pad("/a") + pad(",s") + std::string("abcd\0", 5), bad_padding},
        DecodeCase{"text_argument_not_utf8", pad("/a") + pad(",s") + pad("\xED\xA0\x80"), bad_text},
        DecodeCase{"four_spare_bytes", pad("/a") + pad(",i") + word(1) + word(0), extra},
        DecodeCase{"spare_bytes_after_no_arguments", pad("/a") + pad(",") + word(0), extra}),
    [](const auto& info) { return std::string(info.param.name); });

// "node" is accepted without a leading slash, but only as that exact word; the table refuses
// "nod", "xnode" and "node/x". The address must come back as received, with no slash added.
TEST(OscDecode, KeepsTheConsoleNodeAddress) {
  const auto decoded = osc_decode(pad("node") + pad(",s") + pad("/config/routing/IN AN1-8"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->address, "node");
  EXPECT_EQ(decoded->arguments, std::vector<OscValue>{OscValue::from_text("/config/routing/IN AN1-8")});
}

}  // namespace
}  // namespace veltar
