// Frames on a companion stream: a 2-byte big-endian length, then that many
// bytes. Reads are exact and writes complete, or they fail with a Dutch text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "network/src/wire/wire_stream.h"

namespace veltar {

inline constexpr std::size_t max_frame_size = 65535;

// One frame's payload, 1 to 65535 bytes; exactly the announced length is allocated.
Result<std::vector<std::uint8_t>> read_frame(const WireStream& stream);

// Writes the length and the payload in one call (continued after a partial write),
// so that a frame never waits for the peer's acknowledgement of its own header.
Status write_frame(const WireStream& stream, std::span<const std::uint8_t> payload);

}  // namespace veltar
