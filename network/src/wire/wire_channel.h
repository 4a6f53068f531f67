// The encrypted companion channel: a Noise NNpsk0 handshake over a stream, then
// JSON messages in encrypted fragments, one per frame. Synchronous: each call
// blocks on the socket within its time-outs, and every fragment must be whole
// within them and within 15 seconds of the handshake.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/wire/noise_cipher.h"
#include "network/src/wire/wire_frame.h"
#include "network/src/wire/wire_stream.h"

namespace veltar {

inline constexpr std::chrono::seconds wire_handshake_timeout{2};
inline constexpr std::chrono::seconds wire_exchange_limit{15};

class WireChannel {
 public:
  WireChannel(WireStream stream, noise::NoiseTransport transport, Clock& clock, Clock::TimePoint deadline)
      : stream_(std::move(stream)), transport_(std::move(transport)), clock_(&clock), deadline_(deadline) {}

  const WireStream& stream() const { return stream_; }
  noise::NoiseTransport& transport() { return transport_; }
  bool past_deadline() const { return clock_->now() > deadline_; }
  // Moves the deadline to that long from now, never earlier than it was.
  void extend_deadline(Clock::Duration from_now) { deadline_ = std::max(deadline_, clock_->now() + from_now); }
  void set_receive_timeout(std::chrono::milliseconds timeout) { receive_timeout_ = timeout; }
  // A frame that begins now must be whole within the receive time-out, and
  // before the channel's deadline.
  FrameDeadline next_frame_deadline() const {
    return {clock_, std::min(clock_->now() + Clock::Duration(receive_timeout_), deadline_)};
  }

 private:
  WireStream stream_;
  noise::NoiseTransport transport_;
  Clock* clock_;
  Clock::TimePoint deadline_;  // the handshake's end plus 15 s, unless an exchange needs longer
  std::chrono::milliseconds receive_timeout_ = wire_handshake_timeout;
};

// Takes the stream over: on success it lives on in the channel, on failure it is closed.
// The whole handshake must arrive within its 2 s, however the bytes trickle in.
// The key is the 32-byte pre-shared key, the prologue the protocol text both ends mix in.
// A side whose key or prologue differs fails at the first message it decrypts; the
// responder then closes without answering, so the initiator sees its read fail.
Result<WireChannel> wire_handshake(WireStream stream, std::span<const std::uint8_t> key, bool initiator,
                                   std::string_view prologue, Clock& clock = system_clock());

// For an exchange whose reply may come later than the usual deadline allows: its
// frames may still begin until that long from now.
void extend_wire_deadline(WireChannel& channel, Clock::Duration from_now);

// The receive and then the send time-out of the channel's stream; the receive
// time-out also bounds each later frame as a whole.
Status set_wire_timeouts(WireChannel& channel, std::chrono::milliseconds timeout);

}  // namespace veltar
