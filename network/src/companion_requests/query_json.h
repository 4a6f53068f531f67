// A companion query as JSON: its one canonical form, and the reader the server
// uses, which also takes the object form of the variants without data.
#pragma once

#include <optional>
#include <string_view>

#include "base/strict_json.h"
#include "network/src/companion/companion_handlers.h"

namespace veltar {

// "recorder_mac_status", "recorder_mac_find", "diagnostics", "diagnostic_upload", "support".
std::string_view query_name(QueryKind kind);

// The bare name for a variant without data; {"diagnostic_upload": {"diagnosis": D}} and
// {"support": {"input": I}} for the two with data.
Json query_json(const Query& query);

// A text naming a variant without data, or an object with exactly one key naming a
// variant: its value null for a variant without data, else an object holding the
// variant's field (other keys there are skipped). Names are case-sensitive; anything
// else is no query.
std::optional<Query> read_query(const Json& value);

}  // namespace veltar
