#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/src/recorder/recorder_start.h"

namespace veltar {

// The title port from VELTAR_RECORDER_PORT's value: an optional "+" and
// decimal digits within 0..65535; anything else (unset included) gives the default.
std::uint16_t parse_title_port(std::optional<std::string_view> value);

// Reads VELTAR_RECORDER_PORT from the environment.
std::uint16_t title_port_from_environment();

}  // namespace veltar
