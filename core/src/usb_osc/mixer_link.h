// The open request link to one X32/M32: our own UDP socket and the mixer's
// address. Reads are asked with repeats; writes go through mixer_sets.h.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb_osc/codec/osc_codec.h"
#include "core/src/usb_osc/codec/osc_value.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/udp_socket.h"

namespace veltar {

inline constexpr int mixer_read_attempts = 3;
inline constexpr std::chrono::milliseconds mixer_reply_wait{350};
inline constexpr std::uint16_t mixer_osc_port = 10023;

// Owned by one thread; dropping it closes the socket.
struct MixerLink {
  // Address with port, name, model and firmware joined by "|"; empty until read.
  std::string identity;
  // A fresh UUID v4 per link: a Producer confirmation must quote it, so one
  // given for an earlier link is refused.
  std::string context;
  std::chrono::milliseconds reply_wait = mixer_reply_wait;
  Ipv4Endpoint mixer;
  Json info;  // null until identified, then the MixerInfo object
  UdpSocket socket;
  bool producer_confirmed = false;
  // Paces the read-back of confirmed sets; replies themselves are awaited in real time.
  Clock* clock = &system_clock();
};

// A link to the address with a freshly bound socket and context, not yet
// identified; open_mixer_link (mixer_opening.h) adds identity and routing.
Result<MixerLink> new_mixer_link(const Ipv4Endpoint& mixer, Clock& clock = system_clock());

// Asks the mixer and gives the arguments of its reply. Only for reads: the
// question goes out up to three times. Waiting datagrams are thrown away
// before each send; a reply counts only from the mixer's address and port and
// when reply_answers takes it.
Result<std::vector<OscValue>> osc_request(const MixerLink& link, std::string_view address,
                                          const std::vector<OscValue>& arguments = {});

// One value read from the mixer: the reply must carry exactly one argument.
Result<OscValue> query_mixer_value(const MixerLink& link, std::string_view address);

// One question among several asked together.
struct MixerQuestion {
  std::string address;
  std::vector<OscValue> arguments;
};

// The arguments of each question's reply, in the order asked; a question left
// unanswered holds the failure osc_request would give for it.
using MixerAnswers = std::vector<Result<std::vector<OscValue>>>;

// Several questions in one exchange: every question goes out before any answer
// is awaited, so they cost one round trip rather than one each. A reply goes to
// the first still unanswered question it answers (reply_answers); questions
// still unanswered are asked again, each at most three times in all. Fails
// only when the socket does.
Result<MixerAnswers> ask_mixer_together(const MixerLink& link, const std::vector<MixerQuestion>& questions);

// The one value of an answer to the address, as query_mixer_value checks it.
Result<OscValue> single_value(std::string_view address, const Result<std::vector<OscValue>>& answer);

// Several values read in one exchange (ask_mixer_together). The values come in
// the order asked; a failure is the one query_mixer_value would give for the
// first address that failed.
Result<std::vector<OscValue>> query_mixer_values(const MixerLink& link, const std::vector<std::string>& addresses);

// True when the reply answers the question: the same OSC address, except
// that the console answers "/node" as "node". A "/node" answer whose text
// does not begin with the path asked (with or without the leading "/") is a
// late answer to another node; one of another shape is left to the caller.
bool reply_answers(std::string_view request_address, const std::vector<OscValue>& request_arguments,
                   const OscMessage& reply);

}  // namespace veltar
