/*
 * Decides from a mixer's own answers whether its input routing allows writing. check_input_routing
 * sends the questions in one exchange and hands the answers to check_input_routing_answers, which
 * relies on the order and number that input_routing_questions produces. Every routing text goes
 * through parse_input_routing, which judges its blocks one by one. The first failure ends the
 * check and its text reaches the caller. Nothing is stored here; the identity to compare with
 * comes from the link.
 */
#include "core/src/usb_osc/input_routing.h"

#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/src/usb_osc/mixer_identity.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

constexpr std::string_view foh_text =
    "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\u00E8neherstel. Gebruik de X32 Rack op het "
    "podium.";
constexpr std::string_view unknown_routing_text = "Onbekende ingangsrouting; bediening geblokkeerd";
constexpr std::string_view unknown_block_text = "Onbekend ingangsblok";

// The tokens are views into the given text, so that text must outlive them. Runs of white space
// give no empty tokens: " a  b " yields "a" and "b".
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t position = 0;
  std::size_t token_start = std::string_view::npos;
  while (position < text.size()) {
    // decode_utf8 moves position, so the start is kept for cutting the token and for stepping
    // exactly one byte past undecodable input, which keeps the loop advancing.
    const std::size_t start = position;
    const auto code = decode_utf8(text, position);
    // Undecodable bytes cannot be white space; they stay inside the token.
    if (!code) position = start + 1;
    const bool space = code && is_unicode_white_space(*code);
    if (space && token_start != std::string_view::npos) {
      tokens.push_back(text.substr(token_start, start - token_start));
      token_start = std::string_view::npos;
    } else if (!space && token_start == std::string_view::npos) {
      token_start = start;
    }
  }
  // A text that ends without white space still has its last token open here.
  if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start));
  return tokens;
}

// 0-255: digits only, one leading "+", leading zeros allowed.
std::optional<unsigned> parse_block_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the "+" is removed, so a lone "+" is refused as well.
  if (text.empty()) return std::nullopt;
  unsigned number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the number at 2559 or less, so long input cannot overflow
    // it.
    if (number > 255) return std::nullopt;
  }
  return number;
}

Status check_block_token(std::string_view token) {
  // Tokens such as "A1-8" and "B9-16" get the front-of-house text. "AN" has to be excluded because
  // local blocks share the first letter.
  if ((token.starts_with('A') && !token.starts_with("AN")) || token.starts_with('B'))
    return fail(std::string(foh_text));
  if (utf8_length(token).value_or(token.size()) == 1) return fail(std::string(unknown_routing_text));
  std::string_view block;
  if (token.starts_with("AN")) {
    block = token.substr(2);
  } else if (token.starts_with("CARD")) {
    block = token.substr(4);
  } else {
    return fail(std::string(unknown_routing_text));
  }
  // Only the first dash splits: "1-8-9" leaves "8-9" as the second part, which is no number and is
  // refused.
  const std::size_t dash = block.find('-');
  if (dash == std::string_view::npos) return fail(std::string(unknown_block_text));
  const auto first = parse_block_number(block.substr(0, dash));
  const auto last = parse_block_number(block.substr(dash + 1));
  if (!first || !last) return fail(std::string(unknown_block_text));
  const bool block_start = *first == 1 || *first == 9 || *first == 17 || *first == 25;
  // "AN9-16" passes because 9 + 7 = 16, while "AN2-9" fails on its start. The token's place in the
  // list is not compared, so a valid block is accepted in any of the four positions.
  if (!block_start || *last != *first + 7) return fail("Ongeldig ingangsblok; bediening geblokkeerd");
  return success();
}

constexpr std::string_view switch_address = "/config/routing/routswitch";

MixerQuestion node_question(std::string_view node) {
  return MixerQuestion{"/node", {OscValue::from_text(std::string(node))}};
}

// The one text argument of a "/node" answer; any other answer is refused
// with the given text, a failed request with its own.
Result<std::string> node_answer_text(const Result<std::vector<OscValue>>& reply, std::string_view refusal) {
  if (!reply) return reply.failure();
  if (reply->size() != 1 || !reply->front().is_text()) return fail(std::string(refusal));
  return reply->front().as_text();
}

Result<std::string> node_reply_text(const MixerLink& link, std::string_view node, std::string_view refusal) {
  const MixerQuestion question = node_question(node);
  return node_answer_text(osc_request(link, question.address, question.arguments), refusal);
}

}  // namespace

Status parse_input_routing(std::string_view reply) {
  // The answer names its node, with or without the leading "/".
  const bool slash = reply.starts_with('/');
  // The slash is dropped only for comparing names. A text without slash and without a known node
  // name is judged as a bare list of blocks, whereas a slash followed by another node is refused.
  const std::string_view path = slash ? reply.substr(1) : reply;
  if (path.starts_with("config/routing/IN ")) {
    // 18 is the length of "config/routing/IN " with its space, and 20 that of the PLAY form;
    // change the number together with the prefix.
    reply = path.substr(18);
  } else if (path.starts_with("config/routing/PLAY ")) {
    reply = path.substr(20);
  } else if (slash) {
    return fail("Ingangsrouting niet bevestigd; bediening geblokkeerd");
  }
  const auto tokens = split_white_space(reply);
  // Tokens after the fourth are not judged: in "AN1-8 AN9-16 AN17-24 AN25-32 AUX1-4" the last one
  // has no influence.
  if (tokens.size() < 4) return fail("Ingangsrouting onvolledig; bediening geblokkeerd");
  for (std::size_t i = 0; i < 4; ++i) {
    if (auto checked = check_block_token(tokens[i]); !checked) return checked;
  }
  return success();
}

std::vector<MixerQuestion> input_routing_questions(const MixerLink& link) {
  std::vector<MixerQuestion> questions;
  // The identity goes first because check_input_routing_answers takes it from the front and
  // removes it.
  if (!link.identity.empty()) questions.push_back(MixerQuestion{"/xinfo", {}});
  questions.push_back(node_question("config/routing/IN"));
  questions.push_back(MixerQuestion{std::string(switch_address), {}});
  return questions;
}

Status check_input_routing(const MixerLink& link) {
  auto answers = ask_mixer_together(link, input_routing_questions(link));
  // Fails only when the exchange as a whole failed; a single unanswered question arrives as a
  // failure inside its own entry.
  if (!answers) return answers.failure();
  return check_input_routing_answers(link, *answers);
}

Status check_input_routing_answers(const MixerLink& link, std::span<const Result<std::vector<OscValue>>> answers) {
  // This count also guards the indexing of answers below.
  const std::size_t expected = link.identity.empty() ? 2 : 3;
  if (answers.size() != expected) return fail("Ingangsrouting niet bevestigd; USB geblokkeerd");
  if (!link.identity.empty()) {
    const auto& reply = answers.front();
    if (!reply) return reply.failure();
    auto identity = mixer_identity_from_answer(link.mixer, *reply);
    if (!identity) return identity.failure();
    // The whole text is compared, so a changed mixer name or firmware version blocks the write
    // just as another mixer does.
    if (identity->text != link.identity) return fail("Mixeridentiteit veranderd; USB-opdracht geblokkeerd");
    // From here the input routing is at 0 and the switch at 1, with or without an identity.
    answers = answers.subspan(1);
  }
  const auto input = node_answer_text(answers[0], "Ingangsrouting niet bevestigd; USB geblokkeerd");
  if (!input) return input.failure();
  if (auto parsed = parse_input_routing(*input); !parsed) return parsed;

  const auto switch_reply = single_value(switch_address, answers[1]);
  if (!switch_reply) return switch_reply.failure();
  const auto switch_value = expect_int(*switch_reply);
  if (!switch_value) return switch_value.failure();
  // At 0 the IN blocks judged above are the active ones, so the PLAY blocks need no reading.
  if (*switch_value == 0) return success();
  if (*switch_value != 1) return fail("Actieve ingangsrouting niet bevestigd; USB geblokkeerd");

  // The switch selects the PLAY blocks, so these must pass too, in addition to the IN blocks.
  const auto playback =
      node_reply_text(link, "config/routing/PLAY", "PLAY-ingangsrouting niet bevestigd; USB geblokkeerd");
  if (!playback) return playback.failure();
  if (auto parsed = parse_input_routing(*playback); !parsed) return parsed;

  // The PLAY blocks were read in a later exchange than the switch. Reading the switch again shows
  // that it still selects the blocks just judged.
  const auto switch_again_value = query_mixer_int(link, switch_address);
  if (!switch_again_value) return switch_again_value.failure();
  if (*switch_again_value != 1) return fail("Ingangsroute veranderde tijdens USB-controle");
  return success();
}

}  // namespace veltar
