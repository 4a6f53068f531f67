/*
 * Asks a mixer questions over UDP, where answers may be lost, late or from someone else.
 * osc_request handles one question and ask_mixer_together several; both empty the socket, send,
 * collect until a deadline and then try again. Answers carry no request number, so they are
 * matched by sender and by reply_answers. All calls on a link share its socket and must not
 * overlap, since one call would discard or consume the answers of another.
 */
#include "core/src/usb_osc/mixer_link.h"

#include <array>
#include <optional>

#include "base/uuid.h"
#include "core/src/usb_osc/codec/osc_codec.h"

namespace veltar {
namespace {

// Enough to empty the socket of stale answers without being held up by a
// sender that keeps talking.
constexpr int max_drained_datagrams = 64;

void drain_waiting(const UdpSocket& socket, std::span<char> buffer) {
  for (int i = 0; i < max_drained_datagrams; ++i) {
    // A failure ends the draining as quietly as an empty socket does; it is not reported from
    // here.
    if (receive_waiting(socket, buffer).kind != ReceiveResult::Kind::Datagram) return;
  }
}

std::string no_answer_text(std::string_view address) {
  return "Geen antwoord van de X32 op " + std::string(address) + " na " + std::to_string(mixer_read_attempts) +
         " leespogingen. Controleer de verbinding met de mixer";
}

std::string_view without_leading_slash(std::string_view text) {
  if (text.starts_with('/')) text.remove_prefix(1);
  return text;
}

}  // namespace

Result<MixerLink> new_mixer_link(const Ipv4Endpoint& mixer, Clock& clock) {
  // Nothing is sent yet, so a link can be made for a mixer that is switched off.
  auto socket = bind_any_udp();
  if (!socket) return socket.failure();
  MixerLink link;
  link.context = new_uuid_v4();
  link.mixer = mixer;
  link.info = nullptr;
  link.socket = std::move(*socket);
  // The link keeps only a pointer, so the clock must outlive it.
  link.clock = &clock;
  return link;
}

bool reply_answers(std::string_view request_address, const std::vector<OscValue>& request_arguments,
                   const OscMessage& reply) {
  if (request_address != "/node") return reply.address == request_address;
  // The console answers a "/node" question with the address "node".
  if (reply.address != "/node" && reply.address != "node") return false;
  const auto one_text = [](const std::vector<OscValue>& values) { return values.size() == 1 && values[0].is_text(); };
  // Without one text on both sides there is no node name to compare, and the address alone
  // decides. Callers such as node_answer_text still check the form of the arguments.
  if (!one_text(request_arguments) || !one_text(reply.arguments)) return true;
  // The answer repeats the node name before its values: "/config/routing/IN AN1-8 ..." answers
  // "config/routing/IN" once the slash is gone.
  return without_leading_slash(reply.arguments[0].as_text())
      .starts_with(without_leading_slash(request_arguments[0].as_text()));
}

Result<std::vector<OscValue>> osc_request(const MixerLink& link, std::string_view address,
                                          const std::vector<OscValue>& arguments) {
  std::array<char, osc_receive_buffer_bytes> buffer;
  // Encoded once; each attempt sends the same bytes.
  const std::string request = osc_encode(address, arguments);
  for (int attempt = 0; attempt < mixer_read_attempts; ++attempt) {
    if (auto mode = set_non_blocking(link.socket); !mode) return mode.failure();
    // A late answer to an earlier question must not pass for this one's.
    drain_waiting(link.socket, buffer);
    if (auto sent = send_datagram(link.socket, request, link.mixer); !sent) return sent.failure();
    // Fixed once per attempt, so a stream of unrelated datagrams cannot stretch the wait.
    const SteadyTime deadline = std::chrono::steady_clock::now() + link.reply_wait;
    for (;;) {
      const ReceiveResult received = recv_until(link.socket, buffer, deadline);
      // The deadline passed without a match; the outer loop sends the question again.
      if (received.kind == ReceiveResult::Kind::Nothing) break;
      if (received.kind == ReceiveResult::Kind::Failed) return fail(received.error);
      const Datagram& datagram = received.datagram;
      // Skipping rather than failing lets the right answer still arrive within the same attempt.
      if (!datagram.from_ipv4 || datagram.sender != link.mixer || datagram.truncated) continue;
      auto reply = osc_decode(received.bytes(buffer));
      if (!reply || !reply_answers(address, arguments, *reply)) continue;
      return std::move(reply->arguments);
    }
  }
  return fail(no_answer_text(address));
}

// Takes the whole result, failure included, so it accepts both the outcome of osc_request and one
// entry of a joint exchange.
Result<OscValue> single_value(std::string_view address, const Result<std::vector<OscValue>>& answer) {
  if (!answer) return answer.failure();
  if (answer->size() != 1) return fail("X32: ongeldig antwoord op " + std::string(address));
  return answer->front();
}

Result<OscValue> query_mixer_value(const MixerLink& link, std::string_view address) {
  return single_value(address, osc_request(link, address));
}

// There are two levels of failure: a socket error fails the whole call, while a question that
// stays unanswered fails only its own entry.
Result<MixerAnswers> ask_mixer_together(const MixerLink& link, const std::vector<MixerQuestion>& questions) {
  std::array<char, osc_receive_buffer_bytes> buffer;
  // An empty optional means no answer yet. An answer without arguments is a present but empty
  // vector, so it counts as received.
  std::vector<std::optional<std::vector<OscValue>>> replies(questions.size());
  std::size_t missing = questions.size();
  for (int attempt = 0; attempt < mixer_read_attempts && missing > 0; ++attempt) {
    if (auto mode = set_non_blocking(link.socket); !mode) return mode.failure();
    // On a later attempt this also discards late answers to the previous one; their questions are
    // still open and are sent again below.
    drain_waiting(link.socket, buffer);
    for (std::size_t i = 0; i < questions.size(); ++i) {
      // Only open questions are repeated, so answers already received are kept.
      if (replies[i]) continue;
      const std::string request = osc_encode(questions[i].address, questions[i].arguments);
      if (auto sent = send_datagram(link.socket, request, link.mixer); !sent) return sent.failure();
    }
    const SteadyTime deadline = std::chrono::steady_clock::now() + link.reply_wait;
    // Ends as soon as the last answer is in, without waiting for the deadline.
    while (missing > 0) {
      const ReceiveResult received = recv_until(link.socket, buffer, deadline);
      if (received.kind == ReceiveResult::Kind::Nothing) break;
      if (received.kind == ReceiveResult::Kind::Failed) return fail(received.error);
      const Datagram& datagram = received.datagram;
      if (!datagram.from_ipv4 || datagram.sender != link.mixer || datagram.truncated) continue;
      auto reply = osc_decode(received.bytes(buffer));
      if (!reply) continue;
      for (std::size_t i = 0; i < questions.size(); ++i) {
        // Answered questions are passed over, so two identical questions need two replies, which
        // fill their places in order.
        if (replies[i] || !reply_answers(questions[i].address, questions[i].arguments, *reply)) continue;
        replies[i] = std::move(reply->arguments);
        --missing;
        // One reply fills one place; its arguments have just been moved away and cannot serve
        // another question.
        break;
      }
    }
  }
  // Entries follow the order of the questions, not that of arrival; callers index on this.
  MixerAnswers answers;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    if (replies[i]) {
      answers.emplace_back(std::move(*replies[i]));
    } else {
      answers.emplace_back(fail(no_answer_text(questions[i].address)));
    }
  }
  return answers;
}

Result<std::vector<OscValue>> query_mixer_values(const MixerLink& link, const std::vector<std::string>& addresses) {
  std::vector<MixerQuestion> questions;
  for (const std::string& address : addresses) questions.push_back(MixerQuestion{address, {}});
  auto answers = ask_mixer_together(link, questions);
  if (!answers) return answers.failure();
  std::vector<OscValue> values;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto value = single_value(addresses[i], (*answers)[i]);
    // The first address without exactly one value ends the call, and values already collected are
    // dropped.
    if (!value) return value.failure();
    values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace veltar
