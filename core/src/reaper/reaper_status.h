// The Recorder-script's status as REAPER's web interface hands it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

// The script's JSON status, kept whole; the page reads keys this side does not.
using RemoteStatus = Json;

inline constexpr const char* supported_script_version = "0.1.0";

inline constexpr const char* script_missing_text = "Recorder-script ontbreekt in Reaper";
inline constexpr const char* script_no_status_text = "Recorder-script geeft nog geen status";
inline constexpr const char* script_version_text = "Recorder-scriptversie wordt niet ondersteund";

// The web interface writes a backslash, TAB and line feed inside an
// extended-state value as "\\", "\t" and "\n"; this undoes exactly that, left
// to right, and leaves every other character (a lone backslash too) as it is.
std::string decode_extstate_value(std::string_view value);

// Reads "EXTSTATE\tsection\tkey\tvalue" (line ends trimmed) into the status
// object, or gives one of the three texts above.
Result<RemoteStatus> read_status_reply(std::string_view reply);

// The status's keys by their expected JSON type; a missing key or one of
// another type reads as nothing.
std::optional<std::string> status_text(const RemoteStatus& status, std::string_view key);
std::optional<bool> status_flag(const RemoteStatus& status, std::string_view key);
// Any JSON number; integers are read as 64-bit floats.
std::optional<double> status_number(const RemoteStatus& status, std::string_view key);
// A non-negative integer that fits 64 bits.
std::optional<std::uint64_t> status_unsigned(const RemoteStatus& status, std::string_view key);

}  // namespace veltar
