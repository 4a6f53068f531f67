// How REAPER's web interface treats extended-state values: a SET carries the
// value percent-encoded in the path; a GET hands it back with backslash, TAB
// and line feed written as "\\", "\t" and "\n".
#pragma once

#include <string>
#include <string_view>

namespace veltar::testing {

// "%XX" becomes its byte; anything else, a broken "%" sequence too, stays.
std::string percent_decode(std::string_view text);

std::string encode_extstate_value(std::string_view value);

}  // namespace veltar::testing
