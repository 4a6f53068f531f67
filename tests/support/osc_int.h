// The short form the USB tests write an integer OSC argument in. Shared, as
// the test files of one program compile a few to a translation unit.
#pragma once

#include <cstdint>

#include "core/src/usb_osc/codec/osc_value.h"

namespace veltar::testing {

inline OscValue i(std::int32_t v) { return OscValue::from_int(v); }

}  // namespace veltar::testing
