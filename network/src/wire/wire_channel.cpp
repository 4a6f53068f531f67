/*
 * Turns a stream and a pre-shared key into an encrypted channel, and adjusts the time limits of an
 * existing one. wire_handshake prepares the socket, checks its inputs and starts the Noise state;
 * exchange then passes one framed message each way and splits the state into the transport that
 * joins the stream in the WireChannel. The handshake's read deadline runs from the start of the
 * call, the channel's own deadline from the end of the handshake.
 */
#include "network/src/wire/wire_channel.h"

#include <vector>

#include "network/src/wire/noise_handshake.h"
#include "network/src/wire/wire_frame.h"

namespace veltar {
namespace {

constexpr std::size_t handshake_buffer_size = 1024;
constexpr const char* handshake_refused = "Bandcode klopt niet of verbinding beschadigd";
constexpr const char* own_message_failed = "Koppelen mislukt";

noise::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The two handshake messages, each with an empty payload; the stream stays with the caller.
Result<noise::NoiseTransport> exchange(const WireStream& stream, noise::NoiseHandshake& handshake, bool initiator,
                                       const FrameDeadline& deadline) {
  std::vector<std::uint8_t> outgoing(handshake_buffer_size), incoming(handshake_buffer_size);
  const auto send_own = [&]() -> Status {
    const auto size = handshake.write_message({}, outgoing);
    if (!size) return fail(own_message_failed);
    return write_frame(stream, std::span(outgoing.data(), *size));
  };
  const auto read_other = [&]() -> Status {
    auto frame = read_frame(stream, deadline);
    if (!frame) return frame.failure();
    if (!handshake.read_message(*frame, incoming)) return fail(handshake_refused);
    return success();
  };
  // The order must mirror the peer's: the handshake state refuses a message out of turn, and two
  // sides that both read first would wait until their deadlines.
  if (initiator) {
    if (auto sent = send_own(); !sent) return sent.failure();
    if (auto read = read_other(); !read) return read.failure();
  } else {
    if (auto read = read_other(); !read) return read.failure();
    if (auto sent = send_own(); !sent) return sent.failure();
  }
  auto transport = handshake.split();
  if (!transport) return fail("Beveiliging niet gereed");
  return std::move(*transport);
}

}  // namespace

Result<WireChannel> wire_handshake(WireStream stream, std::span<const std::uint8_t> key, bool initiator,
                                   std::string_view prologue, Clock& clock) {
  const FrameDeadline deadline = frame_deadline_in(clock, wire_handshake_timeout);
  // Every early return drops the stream, which closes it.
  if (!set_stream_blocking(stream)) return fail("Netwerkmodus kon niet worden ingesteld");
  // The send time-out matters most here, because write_frame takes no deadline; the peer's frame
  // is bounded by the deadline above.
  if (!set_stream_timeouts(stream, wire_handshake_timeout)) return fail("Netwerktimeout mislukt");
  const auto pattern = noise::noise_pattern_named("Noise_NNpsk0_25519_ChaChaPoly_SHA256");
  if (!pattern) return fail("Protocol ontbreekt");
  if (prologue.size() > noise::max_message_size) return fail("Protocol ongeldig");
  // Must precede the copy below, which would run past the 32-byte array with a longer key.
  if (key.size() != noise::key_size) return fail("Bandcode ongeldig");
  noise::HandshakeSetup setup;
  setup.pattern = *pattern;
  setup.initiator = initiator;
  setup.prologue = bytes_of(prologue);
  setup.psk.emplace();
  std::copy(key.begin(), key.end(), setup.psk->begin());
  auto handshake = noise::NoiseHandshake::start(setup);
  if (!handshake) return fail("Beveiliging kon niet starten");
  auto transport = exchange(stream, *handshake, initiator, deadline);
  if (!transport) return transport.failure();
  // The channel keeps a pointer to the clock, so the clock must outlive it.
  return WireChannel(std::move(stream), std::move(transport).value(), clock, clock.now() + wire_exchange_limit);
}

void extend_wire_deadline(WireChannel& channel, Clock::Duration from_now) { channel.extend_deadline(from_now); }

// The channel's own receive time-out changes only after the socket has accepted both values; on
// failure next_frame_deadline keeps using the old one.
Status set_wire_timeouts(WireChannel& channel, std::chrono::milliseconds timeout) {
  if (!set_stream_timeouts(channel.stream(), timeout)) return fail("Tunnel kon niet starten");
  channel.set_receive_timeout(timeout);
  return success();
}

}  // namespace veltar
