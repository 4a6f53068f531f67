// The mixer's USB recorder as the page sees it: stick, transport, file, times
// and audio dropouts, read with five one-value queries.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* unknown_tape_state_text = "Onbekende X32 USB-status";
inline constexpr const char* stick_removed_text =
    "USB-stick verwijderd tijdens de sessie. Instellingen blijven bewaard voor herstel";
inline constexpr const char* tape_busy_text =
    "USB is al bezig. Stop eerst op de mixer of in de app die deze opname/weergave heeft gestart";
inline constexpr const char* no_stick_text = "Geen USB-stick in de X32";

inline constexpr const char* tape_state_address = "/-stat/tape/state";
inline constexpr const char* tape_file_address = "/-stat/tape/file";

// The tape state that means recording; others are 0 stopped to 6 rewind.
inline constexpr std::int32_t tape_recording = 4;

// The mixer reports dropouts as a negative remaining time: -1 for none, -3
// for two. The negation saturates, so the most negative time gives
// 2,147,483,646 rather than overflowing.
std::int32_t tape_dropouts(std::int32_t rtime);

// Reads the recorder's status into the view and clears `status_error`. Fails
// without a link, on a failed or mistyped read, on a state outside 0-6, and
// when the stick is gone while the worker owns a transport or holds a journal
// (the view then shows what was read all the same).
Status poll_tape_status(UsbWorker& worker);

// Nothing when the transport is stopped; the worker's link is needed.
Status ensure_tape_idle(UsbWorker& worker);

// Nothing when the mixer reports a USB stick; the worker's link is needed.
Status ensure_usb_mounted(UsbWorker& worker);

}  // namespace veltar
