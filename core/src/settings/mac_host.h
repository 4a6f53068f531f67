#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace veltar {

inline constexpr const char* mac_host_refused_text =
    "Vul alleen het adres van de opname-Mac in. Op de bandwifi kan dat anders zijn; kies Zoek opname-Mac "
    "of koppel de Mac in Recorder";

// Checks the address of the recording Mac: a host name or IPv4 address, no
// scheme, port or path. Gives the text trimmed of white space, which is the
// form to keep and to put into URLs.
Result<std::string> check_mac_host(std::string_view text);

}  // namespace veltar
