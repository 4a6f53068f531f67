// Two connected ends for companion channel tests and benchmarks: local socket
// pairs, a loopback TCP pair, and two channels that have done their handshake.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "network/src/wire/wire_channel.h"
#include "network/src/wire/wire_frame.h"
#include "network/src/wire/wire_stream.h"

namespace veltar::testing {

inline constexpr std::array<std::uint8_t, 32> wire_test_key = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2,
                                                               8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1};
inline constexpr std::string_view wire_test_prologue = "veltar test prologue, not the build's own";

std::pair<WireStream, WireStream> local_stream_pair();

// For reads in tests whose peer writes by itself: the frame may take as long as it takes.
inline FrameDeadline no_frame_deadline() { return {&system_clock(), Clock::TimePoint::max()}; }

struct LoopbackListener {
  WireStream socket;
  std::uint16_t port = 0;
};

// A listening TCP socket on 127.0.0.1 at a port the system chooses.
LoopbackListener loopback_listener(int backlog = 4);

// A TCP connection over 127.0.0.1: the connecting end first, then the accepted end,
// which starts out non-blocking and without close-on-exec (as a lax listener hands it over).
std::pair<WireStream, WireStream> loopback_stream_pair();

struct ChannelPair {
  WireChannel initiator;
  WireChannel responder;
};

// The handshake of both ends over a local socket pair, the responder on its own thread.
ChannelPair connected_channels(Clock& clock = system_clock());

}  // namespace veltar::testing
