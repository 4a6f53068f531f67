#pragma once

#include <string>
#include <string_view>

namespace veltar {

// Writes every byte outside A-Z, a-z, 0-9 and "-._~" as "%" and two upper-case
// hex digits, byte by byte, so that any UTF-8 text fits one URL path segment.
std::string percent_encode(std::string_view text);

}  // namespace veltar
