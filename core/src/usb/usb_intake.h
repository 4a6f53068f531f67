// Handing work to the USB worker without waiting for it: the commands of the
// page and the sample link, and the engine's songs and following switch.
#pragma once

#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_message.h"

namespace veltar {

inline constexpr const char* usb_closing_text = "Recorder sluit af";
inline constexpr const char* usb_command_pending_text = "Wacht op de vorige USB-opdracht";
inline constexpr const char* usb_command_not_queued_text = "USB-opdracht kon niet worden ingepland";
inline constexpr const char* usb_worker_behind_text =
    "USB-verwerking loopt achter; kies het nummer opnieuw wanneer Recorder klaar is";

// Queues one command and returns at once. Refuses while closing, an unknown
// name, usb_record while the leader keeps the stick for samples, and any
// command while the USB part is busy, so at most one is queued or running.
// The arguments are the worker's to check.
Status queue_usb_command(const UsbHandle& usb, std::string_view name, Json arguments);

// The engine's hand-over; never blocks. When the channel is full or closed
// the message is lost: following goes off and the usb view's `error` says so.
void notify_usb_worker(const UsbHandle& usb, usb_message::Follow follow);
void notify_usb_worker(const UsbHandle& usb, usb_message::Title title);

}  // namespace veltar
