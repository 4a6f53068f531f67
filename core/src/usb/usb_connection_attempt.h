// The worker's own way to a mixer while it has none: the saved address
// first, then a search on the network, and a back-off between attempts that
// found nothing.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/clock.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* no_mixer_found_text =
    "Geen X32 gevonden op wifi. Kies Zoek X32 op wifi om opnieuw te zoeken";
inline constexpr const char* several_mixers_text =
    "Meerdere mixers gevonden. Kies je X32 onder Instellingen \xE2\x86\x92 X32 en USB";

inline constexpr std::chrono::seconds attempt_delay_after_success{1};
inline constexpr std::chrono::seconds longest_attempt_delay{30};

// Runs one attempt with `searching` and `busy` shown. True when it connected
// or was cut short by closing; a failure shows its text in `status_error`,
// several candidates show the choice instead.
bool run_connection_attempt(UsbWorker& worker);

// 1 s after a success; after n failures in a row 2^min(n, 5) s, at most 30 s.
Clock::Duration attempt_delay(bool succeeded, std::uint32_t failures);

}  // namespace veltar
