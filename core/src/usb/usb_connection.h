// Connecting the worker to one mixer: the address is checked, the link opened
// (identity and input routing accepted), the mixer recognised against the one
// saved, its status read and the settings saved before the link is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr std::size_t max_mixer_role_bytes = 80;

inline constexpr const char* not_an_ipv4_text = "Gebruik het IPv4-adres van de X32";
inline constexpr const char* stop_session_first_text = "Stop eerst de USB-sessie voordat je een andere mixer kiest";
inline constexpr const char* other_mixer_at_address_text =
    "Op dit adres staat een andere mixer. Kies de juiste mixer onder Instellingen";
inline constexpr const char* other_mixer_session_text = "Andere mixer gevonden; de lopende USB-sessie niet overgenomen";
inline constexpr const char* invalid_mixer_role_text = "Ongeldige mixerrol";

// The role without Unicode white space at its ends, or nothing when it is
// over 80 bytes, not UTF-8, or holds a control character (U+0000-U+001F,
// U+007F-U+009F).
std::optional<std::string> checked_mixer_role(std::string_view role);

// confirmed is true for the page's choice: a different mixer at the saved
// address is then taken and saved instead of refused. A failure before the
// new link is kept leaves the old link and the view as they were; a failure
// after it leaves no link, and the view says so. When given, `refused` tells
// whether a failure was the mixer's own refusal on opening (it answered, but
// its model, firmware or routing was refused), or the mixer was fine and its
// settings could not be saved: either says more than a search that finds
// nothing else.
Status connect_mixer(UsbWorker& worker, const std::string& host, bool confirmed, const std::optional<std::string>& role,
                     bool* refused = nullptr);

}  // namespace veltar
