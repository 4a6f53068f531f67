// The USB commands as the worker runs them, one at a time, each to its end.
// The table of commands here is also the intake's list of accepted names, so
// a command is accepted exactly when the worker can carry it out.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* unknown_usb_command_text = "Onbekende USB-opdracht";
// usb_recover while Recorder's own recording or playback still runs.
inline constexpr const char* own_session_runs_text =
    "Recorder neemt nog op of speelt nog af via USB. Stop eerst met STOP USB / LUISTEREN; dan worden de "
    "USB-instellingen hersteld";

// True for a name in the table, compared exactly.
bool is_usb_command_name(std::string_view name);

// The names in the table, in its order.
std::vector<std::string_view> usb_command_names();

// Checks the arguments (a key that is missing, or arguments that are no
// object, count as null) and does the work; nothing or a Dutch text.
Status run_usb_command(UsbWorker& worker, std::string_view name, const Json& arguments);

}  // namespace veltar
