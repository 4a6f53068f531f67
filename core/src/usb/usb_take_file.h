// The file of the recording the worker started: the name the mixer gives it
// once recording, even when that name comes after the start stopped waiting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/usb/usb_worker.h"

namespace veltar {

// A take's path whose file name differs from the one the mixer showed before
// the record command.
bool is_new_take_file(std::string_view file, std::string_view old_file);

// A status poll's look at an owned recording whose new file was never
// confirmed: while the mixer records (state 3 or 4), the first new name is
// saved in the journal as the take's. When that save fails the journal stays
// as it was and the next poll tries again.
void adopt_late_take_file(UsbWorker& worker, std::int32_t state, const std::string& file);

}  // namespace veltar
