/*
 * Tests how the mixer's input routing is judged, first on bare text and then through a link to a
 * fake mixer. The parser table pairs a reply with the exact error it must give. The mixer table
 * changes the fake first, runs the whole check and then counts the questions that arrived. The
 * playback block is asked for only when the routing switch reads 1, and the switch is read again
 * afterwards to catch a change. In both tables an empty error means that the routing is accepted.
 */
#include "core/src/usb_osc/input_routing.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/peers/fake_mixer.h"

namespace veltar {
namespace {

using testing::bare_link_to;
using testing::FakeMixer;
using testing::FakeMixerState;

const std::string foh =
    "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\u00E8neherstel. Gebruik de X32 Rack op het "
    "podium.";
// The reply starts with a path other than the IN or PLAY block, or the path is not followed by a
// space.
const std::string not_confirmed = "Ingangsrouting niet bevestigd; bediening geblokkeerd";
// The path is right or absent, but fewer than four blocks follow.
const std::string incomplete = "Ingangsrouting onvolledig; bediening geblokkeerd";
// The block has a source other than AN, CARD, A or B; lower case counts as another source.
const std::string unknown_routing = "Onbekende ingangsrouting; bediening geblokkeerd";
// The source is accepted, but what follows cannot be read as two numbers with one dash between
// them, each at most 255.
const std::string unknown_block = "Onbekend ingangsblok";
// The numbers can be read, but they are not the eight inputs that belong in that position.
const std::string invalid_block = "Ongeldig ingangsblok; bediening geblokkeerd";

struct RoutingCase {
  const char* name;
  std::string reply;
  std::string error;  // empty: accepted
};

// Position decides which range is right: 1-8, 9-16, 17-24 and 25-32. AN33-40 is eight wide and
// still fails in fourth place, and AN1-9 fails in first place for its end. Either source may stand
// in any position, so CARD9-16 is good as the second block.
class ParseInputRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(ParseInputRouting, JudgesTheFirstFourBlocks) {
  const auto& c = GetParam();
  const auto parsed = parse_input_routing(c.reply);
  if (c.error.empty()) {
    EXPECT_TRUE(parsed.ok()) << parsed.error();
  } else {
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// Blocks are judged from left to right and the first bad one gives the error: "USB1-8 A1-8"
// reports the unknown source, not the AES50 input. Numbers are compared by value, so AN1-08 passes
// as 1 to 8, while AN256-263 already fails in the reading and is unknown rather than invalid. A
// fifth block is ignored, even an A1-8 that would be refused among the first four.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseInputRouting,
    ::testing::Values(
        RoutingCase{"console_reply", "/config/routing/IN AN1-8 AN9-16 AN17-24 AN25-32 AUX/CR", ""},
        RoutingCase{"console_reply_with_line_end", "/config/routing/IN AN1-8 AN9-16 AN17-24 AN25-32 AUX1-4\n", ""},
        RoutingCase{"tokens_alone", "AN1-8 AN9-16 AN17-24 AN25-32", ""},
        RoutingCase{"play_prefix", "/config/routing/PLAY AN1-8 AN9-16 AN17-24 AN25-32", ""},
        RoutingCase{"prefix_without_slash", "config/routing/IN AN1-8 AN9-16 AN17-24 AN25-32", ""},
        RoutingCase{"play_prefix_without_slash", "config/routing/PLAY AN1-8 AN9-16 AN17-24 A25-32", foh},
        RoutingCase{"card_first", "CARD1-8 AN9-16 AN17-24 AN25-32", ""},
        RoutingCase{"card_second", "AN1-8 CARD9-16 AN17-24 AN25-32", ""},
        RoutingCase{"card_third", "AN1-8 AN9-16 CARD17-24 AN25-32", ""},
        RoutingCase{"card_fourth", "AN1-8 AN9-16 AN17-24 CARD25-32", ""},
        RoutingCase{"any_white_space", "\tAN1-8  AN9-16\r\nAN17-24\u3000AN25-32 ", ""},
        RoutingCase{"leading_zero_and_plus", "AN1-08 AN+9-16 AN17-+24 AN025-32", ""},
        RoutingCase{"fifth_token_not_examined", "AN1-8 AN9-16 AN17-24 AN25-32 A1-8", ""},
        RoutingCase{"two_tokens", "/config/routing/IN AN1-8 AN9-16", incomplete}, RoutingCase{"empty", "", incomplete},
        RoutingCase{"prefix_only", "/config/routing/IN ", incomplete},
        RoutingCase{"other_block_path", "/config/routing/INX AN1-8 AN9-16 AN17-24 AN25-32", not_confirmed},
        RoutingCase{"prefix_without_space", "/config/routing/IN", not_confirmed},
        RoutingCase{"prefix_with_tab", "/config/routing/IN\tAN1-8 AN9-16 AN17-24 AN25-32", not_confirmed},
        RoutingCase{"foreign_path", "/ch/01 AN1-8 AN9-16 AN17-24 AN25-32", not_confirmed},
        RoutingCase{"aes50_a_first", "A1-8 AN9-16 AN17-24 AN25-32", foh},
        RoutingCase{"aes50_b_after_valid_blocks", "AN1-8 AN9-16 B1-8 AN25-32", foh},
        RoutingCase{"single_letter_a", "AN1-8 A AN17-24 AN25-32", foh},
        RoutingCase{"single_letter_b", "B AN9-16 AN17-24 AN25-32", foh},
        RoutingCase{"first_bad_token_decides", "USB1-8 A1-8 AN17-24 AN25-32", unknown_routing},
        RoutingCase{"usb_block", "AN1-8 USB1-8 AN17-24 AN25-32", unknown_routing},
        RoutingCase{"single_other_letter", "X AN9-16 AN17-24 AN25-32", unknown_routing},
        RoutingCase{"lower_case", "an1-8 AN9-16 AN17-24 AN25-32", unknown_routing},
        RoutingCase{"an_without_block", "AN AN9-16 AN17-24 AN25-32", unknown_block},
        RoutingCase{"no_dash", "AN18 AN9-16 AN17-24 AN25-32", unknown_block},
        RoutingCase{"no_start", "AN-8 AN9-16 AN17-24 AN25-32", unknown_block},
        RoutingCase{"end_not_a_number", "AN1-x AN9-16 AN17-24 AN25-32", unknown_block},
        RoutingCase{"second_dash", "AN1-8-9 AN9-16 AN17-24 AN25-32", unknown_block},
        RoutingCase{"past_255", "AN256-263 AN9-16 AN17-24 AN25-32", unknown_block},
        RoutingCase{"one_too_many", "AN1-9 AN9-16 AN17-24 AN25-32", invalid_block},
        RoutingCase{"wrong_start", "AN2-9 AN9-16 AN17-24 AN25-32", invalid_block},
        RoutingCase{"beyond_32", "AN1-8 AN9-16 AN17-24 AN33-40", invalid_block},
        RoutingCase{"card_wrong_block", "CARD1-16 AN9-16 AN17-24 AN25-32", invalid_block}),
    [](const auto& info) { return std::string(info.param.name); });

// setup alters the fake before the check runs; play_questions is how often the playback block must
// then have been asked for.
struct CheckCase {
  const char* name;
  std::function<void(FakeMixer&)> setup;
  std::string error;  // empty: passes
  int play_questions;
};

// With 1 the playback block counts as well. Cases that leave the switch alone expect no question
// about that block.
void set_switch(FakeMixer& mixer, int value) { mixer.set("/config/routing/routswitch", OscValue::from_int(value)); }

class CheckInputRouting : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckInputRouting, ReadsTheActiveRouting) {
  const auto& c = GetParam();
  FakeMixer mixer;
  c.setup(mixer);
  const auto checked = check_input_routing(bare_link_to(mixer));
  if (c.error.empty()) {
    EXPECT_TRUE(checked.ok()) << checked.error();
  } else {
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
  }
  // Once in every case, also in those that fail: an answer of the wrong type or content is not
  // asked for again.
  EXPECT_EQ(mixer.questions("/node config/routing/IN"), 1);
  EXPECT_EQ(mixer.questions("/node config/routing/PLAY"), c.play_questions);
  EXPECT_EQ(mixer.questions("/xinfo"), 0);  // the link holds no identity yet
}

INSTANTIATE_TEST_SUITE_P(
    Mixers, CheckInputRouting,
    ::testing::Values(
        CheckCase{"console_node_answer", [](FakeMixer&) {}, "", 0},
        CheckCase{"slash_node_answer", [](FakeMixer& m) { m.answer_node_as("/node"); }, "", 0},
        CheckCase{"playback_block_checked",
                  [](FakeMixer& m) {
                    // Both answers now come back under "/node", so the check has to cope with that
                    // address for the playback block too.
                    set_switch(m, 1);
                    m.answer_node_as("/node");
                  },
                  "", 1},
        CheckCase{"playback_block_console_answer", [](FakeMixer& m) { set_switch(m, 1); }, "", 1},
        CheckCase{"stage_inputs", [](FakeMixer& m) { m.set_node("config/routing/IN", "A1-8 A9-16 A17-24 A25-32"); },
                  foh, 0},
        CheckCase{"stage_playback",
                  [](FakeMixer& m) {
                    // The input block keeps its good default, so the error can come only from
                    // B9-16 in the playback block.
                    set_switch(m, 1);
                    m.set_node("config/routing/PLAY", "AN1-8 B9-16 AN17-24 AN25-32");
                  },
                  foh, 1},
        // A late duplicate of the input answer arrives while the playback block is asked.
        CheckCase{"late_input_answer_while_playback_is_asked",
                  [](FakeMixer& m) {
                    set_switch(m, 1);
                    // The two blocks differ on purpose. Were the late input answer taken for the
                    // playback one, the check would pass; the expected error shows that the right
                    // answer was judged.
                    m.set_node("config/routing/PLAY", "A1-8 AN9-16 AN17-24 AN25-32");
                    m.repeat_answer_before("/node config/routing/IN", "/node config/routing/PLAY");
                  },
                  foh, 1},
        CheckCase{"input_answer_not_text", [](FakeMixer& m) { m.answer_with_wrong_type("/node config/routing/IN"); },
                  "Ingangsrouting niet bevestigd; USB geblokkeerd", 0},
        CheckCase{"playback_answer_not_text",
                  [](FakeMixer& m) {
                    // The input block is answered properly, and the expected text starts with PLAY
                    // to tell the two failures apart.
                    set_switch(m, 1);
                    m.answer_with_wrong_type("/node config/routing/PLAY");
                  },
                  "PLAY-ingangsrouting niet bevestigd; USB geblokkeerd", 1},
        CheckCase{"switch_not_int", [](FakeMixer& m) { m.answer_with_wrong_type("/config/routing/routswitch"); },
                  "X32: geheel getal verwacht", 0},
        CheckCase{"switch_two", [](FakeMixer& m) { set_switch(m, 2); },
                  "Actieve ingangsrouting niet bevestigd; USB geblokkeerd", 0},
        CheckCase{"switch_changes_during_check",
                  [](FakeMixer& m) {
                    // The first reading gives 1, so the playback block is asked for once. The hook
                    // then sets 0, the second reading differs, and the check refuses although both
                    // blocks were good.
                    set_switch(m, 1);
                    m.after_questions("/config/routing/routswitch", 1, [](FakeMixerState& s) {
                      s.parameters.insert_or_assign("/config/routing/routswitch", OscValue::from_int(0));
                    });
                  },
                  "Ingangsroute veranderde tijdens USB-controle", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckInputRoutingNoAnswer, PassesTheRequestsOwnText) {
  FakeMixer mixer;
  // Without nodes the fake leaves /node unanswered, so the request runs out of its attempts. Its
  // error must come through word for word, not replaced by one of the routing texts above.
  mixer.change([](FakeMixerState& s) { s.nodes.clear(); });
  const auto checked = check_input_routing(bare_link_to(mixer));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(),
            "Geen antwoord van de X32 op /node na 3 leespogingen. Controleer de verbinding met de mixer");
}

}  // namespace
}  // namespace veltar
