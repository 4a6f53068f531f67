// Where the evening is recorded: REAPER, the mixer's USB stick, or both. The
// engine reads it to decide whether REAPER gets commands, the USB part stores
// it in "usb.json".
#pragma once

#include <optional>

#include "base/strict_json.h"

namespace veltar {

enum class Mode { reaper, usb, both };

// "reaper", "usb" or "both".
const char* mode_text(Mode mode);
// Exactly one of the three strings gives its value; anything else nothing.
std::optional<Mode> mode_from_json(const Json& value);

}  // namespace veltar
