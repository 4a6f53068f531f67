// The value rules of the diagnose report and its app section: which JSON
// values a report may hold, each free text privacy-filtered. Whatever comes
// in, the result is a valid section or the refusal of an unknown app.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr std::string_view unknown_diagnostics_app = "Onbekende diagnose-app";
inline constexpr std::size_t diagnose_max_log_lines = 30;
inline constexpr std::uint64_t diagnose_max_integer = 9007199254740991;  // 2^53 - 1, exact in every JSON reader

using KeyList = std::initializer_list<std::string_view>;

// The text when it is a JSON text under 32 bytes of three dot-separated parts,
// each of ASCII digits with a value that fits 32 bits unsigned; else null.
Json valid_version(const Json& value);

// A JSON integer without sign that fits 64 bits unsigned (unclamped); nothing otherwise.
std::optional<std::uint64_t> diagnose_integer(const Json& value);

// A new object with each listed key whose value follows its rule: booleans as
// given, texts privacy-filtered (kept even when empty), integers clamped to
// 2^53 - 1. Other and invalid keys are left out; a non-object gives {}.
Json filter_fields(const Json& value, KeyList boolean_keys, KeyList text_keys, KeyList integer_keys);

// The app section with all ten keys, or "Onbekende diagnose-app" when `app`
// is not "korbelt", "draumel" or "recorder". Its logs are the given texts,
// filtered, empty ones dropped, the last 30 kept.
Result<Json> filter_app_section(const Json& value);

// True when name is one of the band's five member names, byte for byte.
bool is_band_member(std::string_view name);

}  // namespace veltar
