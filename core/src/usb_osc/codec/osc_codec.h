// Byte codec for single OSC 1.0 messages as the X32/M32 speaks them: int32,
// float32 and string arguments, no bundles, no time tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/src/usb_osc/codec/osc_value.h"

namespace veltar {

// The longest message the codec decodes. Receivers use one byte more, so that
// a longer datagram still arrives as "too long" rather than cut to a valid size.
inline constexpr std::size_t max_osc_message_bytes = 8192;
inline constexpr std::size_t osc_receive_buffer_bytes = max_osc_message_bytes + 1;
inline constexpr std::size_t max_osc_arguments = 16;

struct OscMessage {
  std::string address;
  std::vector<OscValue> arguments;
  bool operator==(const OscMessage&) const = default;
};

// The message bytes. Nothing is checked: the address, the number of arguments
// and the size are the caller's business.
std::string osc_encode(std::string_view address, const std::vector<OscValue>& arguments);

// Decodes one message, or gives the Dutch reason it is not one. Besides
// addresses that begin with "/", the console's own reply address "node"
// (its answer to "/node") is accepted.
Result<OscMessage> osc_decode(std::string_view bytes);

// Reads the NUL-terminated, zero-padded UTF-8 text at position; on success the
// position moves past the padding (to the next multiple of 4 after the NUL).
Result<std::string> osc_read_text(std::string_view bytes, std::size_t& position);

}  // namespace veltar
