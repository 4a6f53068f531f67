// Typed readers of one mixer value and the one rule by which mixer values are
// compared everywhere (read-backs, journal restore).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/src/usb_osc/codec/osc_value.h"
#include "core/src/usb_osc/mixer_link.h"

namespace veltar {

// The mixer stores faders and levels with limited resolution, so a float read
// back counts as the value written when it is this close.
inline constexpr float mixer_float_tolerance = 0.00051f;

Result<std::int32_t> expect_int(const OscValue& value);  // "X32: geheel getal verwacht"
Result<std::string> expect_text(const OscValue& value);  // "X32: tekst verwacht"

// One query of the address, its answer checked as above; query errors unchanged.
Result<std::int32_t> query_mixer_int(const MixerLink& link, std::string_view address);
Result<std::string> query_mixer_text(const MixerLink& link, std::string_view address);

// Floats within the tolerance, ints and texts exactly; different kinds never.
bool values_match(const OscValue& a, const OscValue& b);

}  // namespace veltar
