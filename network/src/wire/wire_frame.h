// Frames on a companion stream: a 2-byte big-endian length, then that many
// bytes. Reads are exact and writes complete, or they fail with a Dutch text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "network/src/wire/wire_stream.h"

namespace veltar {

inline constexpr std::size_t max_frame_size = 65535;

// The moment by which a whole frame must have arrived, on the clock that
// tells the time. A peer that sends a byte now and then never runs into a
// per-read time-out; this bounds the frame as a whole.
struct FrameDeadline {
  Clock* clock = &system_clock();
  Clock::TimePoint at{};
};

// That long from now on the clock.
FrameDeadline frame_deadline_in(Clock& clock, Clock::Duration from_now);

// One frame's payload, 1 to 65535 bytes; exactly the announced length is
// allocated. Bytes already waiting are always taken; the reader waits for more
// only until the deadline, and then fails as a read that timed out would.
Result<std::vector<std::uint8_t>> read_frame(const WireStream& stream, const FrameDeadline& deadline);

// Writes the length and the payload in one call (continued after a partial write),
// so that a frame never waits for the peer's acknowledgement of its own header.
Status write_frame(const WireStream& stream, std::span<const std::uint8_t> payload);

}  // namespace veltar
