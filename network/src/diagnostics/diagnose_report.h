// The diagnose report "veltar-diagnose-1": the JSON document in which the
// suite's apps describe their state (versions, connections, recent filtered
// errors). Its compact text never exceeds 16384 bytes, whether we built it or
// accepted it from a peer. Both operations keep no state and may run on any
// thread at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/diagnostics/diagnose_section.h"

namespace veltar {

inline constexpr std::string_view diagnose_protocol = "veltar-diagnose-1";
inline constexpr std::size_t diagnose_max_bytes = 16384;  // of the compact JSON text
inline constexpr std::size_t diagnose_max_apps = 3;
inline constexpr std::size_t diagnose_max_outdated = 15;  // outdated entries looked at

inline constexpr std::string_view diagnose_too_large = "Diagnose te groot";
inline constexpr std::string_view diagnose_invalid = "Diagnose ongeldig of te groot";
inline constexpr std::string_view diagnose_apps_missing = "Diagnose-apps ontbreken";
inline constexpr std::string_view diagnose_time_missing = "Diagnosetijd ontbreekt";

// Assembles a report stamped with the clock's wall time: `member` only when it
// is one of the band's five names (else ""), the first three candidates through
// filter_app_section (the first refusal is the result), and the band block when
// one is given. While the report exceeds 16384 bytes, every section that still
// has log lines loses its oldest one; "Diagnose te groot" when none has any left.
Result<Json> build_diagnose_report(std::string_view member, std::span<const Json> candidates,
                                   const std::optional<Json>& band, const Clock& clock);

// Checks a received report and rebuilds it through the same rules. Refusals,
// in this order: "Diagnose ongeldig of te groot" (protocol, or compact text over
// 16384 bytes), "Diagnose-apps ontbreken" (apps not a list of 1 to 3), the
// builder's refusals, "Diagnosetijd ontbreekt" (generated_at no unsigned
// integer). The result carries the received generated_at, and its size is
// measured with that value in place, so it too stays within 16384 bytes; a
// report that this function returned comes back unchanged when parsed again.
// The clock is read only when generated_at is invalid. The caller bounds the
// received text before parsing it: the size check serialises the whole value.
Result<Json> parse_diagnose_report(const Json& received, const Clock& clock = system_clock());

}  // namespace veltar
