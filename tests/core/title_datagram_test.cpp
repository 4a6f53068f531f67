/*
 * Feeds hand-made OSC datagrams to parse_title_datagram and checks that it gives either the
 * announced song or the error text of the step that failed. Helper functions make the rows of a
 * table, by changing an example song or by replacing one part of the raw message, and one
 * parameterized test runs them. The last test calls read_osc_string directly to check how it moves
 * through a message.
 */
#include "core/src/titles/title_datagram.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/peers/title_sender.h"

namespace veltar {
namespace {

using testing::example_song;
using testing::osc_string;
using testing::song_json_text;
using testing::title_datagram;
using testing::TitleDatagramBuilder;

// One row of the table. An empty error means the parse must succeed and give song; otherwise song
// is not looked at. Rows that leave song out expect the example song.
struct DatagramCase {
  const char* name;
  std::string datagram;
  std::string error;  // empty: the song is read
  Song song = example_song();
};

Song changed(const std::function<void(Song&)>& change) {
  Song song = example_song();
  change(song);
  return song;
}

// The same song builds the datagram and is the expected result, so the row checks a full round
// trip.
DatagramCase valid(const char* name, const Song& song) { return {name, title_datagram(song), "", song}; }

DatagramCase refused(const char* name, std::string datagram, std::string error) {
  return {name, std::move(datagram), std::move(error)};
}

// Takes the JSON as plain text, so a row can hold what a Song cannot express: a repeated key, a
// wrong type, or a number too large for its field.
DatagramCase with_argument(const char* name, std::string json, std::string error) {
  return refused(name, TitleDatagramBuilder().argument(json).build(), std::move(error));
}

// For songs that have the right keys and types but a value that is not allowed, which gives a
// different error text than malformed JSON does.
DatagramCase with_song(const char* name, const Song& song, std::string error) {
  return refused(name, title_datagram(song), std::move(error));
}

// The example song padded with white space after the JSON to a total length.
std::string datagram_of_length(std::size_t length) {
  std::string json = song_json_text(example_song());
  // The address takes 16 bytes plus 4 zeros and the type tags take 4, which makes 24. For a length
  // of 2048 the argument is 2023 bytes plus its closing zero, 2024 in all, a multiple of four, so
  // no more padding is needed. The length must leave room for the example's JSON, because these
  // unsigned subtractions would wrap.
  const std::size_t argument_length = length - 24 - 1;  // address, type tags, one zero byte
  json.append(argument_length - json.size(), ' ');
  return TitleDatagramBuilder().raw_argument(json + '\0').build();
}

class TitleDatagramTest : public ::testing::TestWithParam<DatagramCase> {};

// The error text is compared exactly, so a datagram with more than one thing wrong also pins the
// order of the steps. The 2049-byte row has a byte too many after its argument, yet must be
// refused for its size.
TEST_P(TitleDatagramTest, ReadsTheSongOrGivesTheFirstFailingStepsText) {
  const auto& c = GetParam();
  const auto song = parse_title_datagram(c.datagram);
  if (c.error.empty()) {
    ASSERT_TRUE(song.ok()) << song.error();
    EXPECT_EQ(*song, c.song);
  } else {
    ASSERT_FALSE(song.ok());
    EXPECT_EQ(song.error(), c.error);
  }
}

// Three bytes per letter show that the title limit counts bytes, not letters: 107 letters are 321
// bytes and refused, while 106 letters and two more are 320 bytes and accepted.
const std::string three_byte_letter = "\xE2\x82\xAC";  // the euro sign

std::string repeated(const std::string& text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

const std::string good_json = song_json_text(example_song());
// Without its outer braces the text can go into a new object with a key added at the end, which
// gives an unknown seventh key or a second index.
const std::string good_json_body = good_json.substr(1, good_json.size() - 2);

// Number rows sit at the edges: 18446744073709551616 is one more than 64 bits hold and is refused,
// while UINT64_MAX is read; index 10000 is refused and 9999 is read. The address is 16 bytes and
// needs four zeros to end at 20, so three zeros or a 0x01 among them are refused. The closing
// function names each test after its row, so row names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, TitleDatagramTest,
    ::testing::Values(
        valid("example", example_song()), DatagramCase{"exactly_2048_bytes", datagram_of_length(2048), ""},
        refused("2049_bytes", datagram_of_length(2048) + std::string(1, '\0'), title_too_large_text),
        refused("empty", "", osc_invalid_message_text),
        refused("address_without_zero", "/veltar/recorder", osc_invalid_message_text),
        refused("address_with_three_zeros",
                TitleDatagramBuilder().raw_address(std::string("/veltar/recorder\0\0\0", 19)).build(),
                osc_invalid_padding_text),
        refused("non_zero_byte_in_padding",
                TitleDatagramBuilder().raw_address(std::string("/veltar/recorder\0\0\x01\0", 20)).build(),
                osc_invalid_padding_text),
        refused("padding_past_the_end", std::string("/veltar/recorder\0\0", 18), osc_invalid_padding_text),
        refused("address_not_utf8", TitleDatagramBuilder().address("/veltar/\xFFrecorder").build(),
                osc_invalid_text_text),
        refused("other_address", TitleDatagramBuilder().address("/veltar/player").build(), title_unknown_protocol_text),
        refused("address_with_more_segments", TitleDatagramBuilder().address("/veltar/recorder/x").build(),
                title_unknown_protocol_text),
        refused("type_tags_si", TitleDatagramBuilder().type_tags(",si").build(), title_unknown_protocol_text),
        refused("type_tags_S", TitleDatagramBuilder().type_tags(",S").build(), title_unknown_protocol_text),
        refused("no_type_tags", osc_string("/veltar/recorder"), osc_invalid_message_text),
        refused("argument_missing", osc_string("/veltar/recorder") + osc_string(",s"), osc_invalid_message_text),
        refused("argument_not_utf8", TitleDatagramBuilder().argument("{\"title\":\"\xC3\"}").build(),
                osc_invalid_text_text),
        refused("four_zero_bytes_after_argument", TitleDatagramBuilder().trailer(std::string(4, '\0')).build(),
                title_extra_data_text),
        with_argument("seventh_key", "{" + good_json_body + ",\"tempo\":120}", title_invalid_song_text),
        with_argument("without_duration",
                      R"({"protocol":"veltar-recorder-1","session":"s","event":1,"title":"t","index":1})",
                      title_invalid_song_text),
        with_argument("duplicate_key", "{" + good_json_body + ",\"index\":3}", title_invalid_song_text),
        with_argument(
            "event_negative",
            R"({"protocol":"veltar-recorder-1","session":"s","event":-1,"title":"t","index":1,"duration_s":0})",
            title_invalid_song_text),
        with_argument(
            "event_past_64_bits",
            R"({"protocol":"veltar-recorder-1","session":"s","event":18446744073709551616,"title":"t","index":1,"duration_s":0})",
            title_invalid_song_text),
        with_argument(
            "event_as_float",
            R"({"protocol":"veltar-recorder-1","session":"s","event":1.0,"title":"t","index":1,"duration_s":0})",
            title_invalid_song_text),
        with_argument(
            "index_past_32_bits",
            R"({"protocol":"veltar-recorder-1","session":"s","event":1,"title":"t","index":4294967296,"duration_s":0})",
            title_invalid_song_text),
        with_argument("title_as_number",
                      R"({"protocol":"veltar-recorder-1","session":"s","event":1,"title":7,"index":1,"duration_s":0})",
                      title_invalid_song_text),
        with_argument("text_after_object", good_json + " x", title_invalid_song_text),
        with_argument("array", "[" + good_json + "]", title_invalid_song_text),
        with_argument("empty_argument", "", title_invalid_song_text),
        DatagramCase{"white_space_around_object",
                     TitleDatagramBuilder().argument(" \t\r\n" + good_json + " \t\r\n").build(), ""},
        with_song("other_protocol_version", changed([](Song& s) { s.protocol = "veltar-recorder-2"; }),
                  title_invalid_fields_text),
        with_song("empty_session", changed([](Song& s) { s.session = ""; }), title_invalid_fields_text),
        with_song("session_of_101_bytes", changed([](Song& s) { s.session = std::string(101, 's'); }),
                  title_invalid_fields_text),
        with_song("index_0", changed([](Song& s) { s.index = 0; }), title_invalid_fields_text),
        with_song("index_10000", changed([](Song& s) { s.index = 10000; }), title_invalid_fields_text),
        with_song("duration_10801", changed([](Song& s) { s.duration_s = 10801; }), title_invalid_fields_text),
        with_song("empty_title", changed([](Song& s) { s.title = ""; }), title_invalid_fields_text),
        with_song("title_with_tab", changed([](Song& s) { s.title = "a\tb"; }), title_invalid_fields_text),
        with_song("title_with_line_feed", changed([](Song& s) { s.title = "a\nb"; }), title_invalid_fields_text),
        with_song("title_with_delete", changed([](Song& s) { s.title = "a\x7F"; }), title_invalid_fields_text),
        with_song("title_with_c1_control", changed([](Song& s) { s.title = "a\xC2\x85"; }), title_invalid_fields_text),
        with_song("title_of_321_bytes", changed([](Song& s) { s.title = repeated(three_byte_letter, 107); }),
                  title_invalid_fields_text),
        valid("title_of_320_bytes", changed([](Song& s) { s.title = repeated(three_byte_letter, 106) + "ab"; })),
        valid("session_of_100_bytes", changed([](Song& s) { s.session = std::string(100, 's'); })),
        valid("duration_0_and_event_0", changed([](Song& s) { s.duration_s = 0, s.event = 0; })),
        valid("largest_values", changed([](Song& s) { s.index = 9999, s.duration_s = 10800, s.event = UINT64_MAX; })),
        valid("title_just_past_c1", changed([](Song& s) { s.title = "\xC2\xA0x"; }))),
    [](const auto& info) { return std::string(info.param.name); });

// The string abcd fills four bytes but still needs a closing zero, so its padding runs to 8. The
// string ab starts there and ends at 12, the end of the datagram, where a further read must give
// an error and not an empty string.
TEST(OscString, MovesPastThePaddingCountedFromTheDatagramStart) {
  const std::string datagram = std::string("abcd\0\0\0\0ab\0\0", 12);
  std::size_t position = 0;
  EXPECT_EQ(read_osc_string(datagram, position).value(), "abcd");
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(read_osc_string(datagram, position).value(), "ab");
  EXPECT_EQ(position, 12u);
  const auto past_end = read_osc_string(datagram, position);
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(past_end.error(), osc_invalid_message_text);
}

}  // namespace
}  // namespace veltar
