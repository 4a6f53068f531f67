// The suite's diagnose report gathered on this PC without the song-list app:
// this app's own section plus what the two siblings answer over the companion
// link, and the network part of this app's section from the internet bridge.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"

namespace veltar {

// How long one sibling may take to answer; its section is the placeholder after that.
inline constexpr std::chrono::seconds sibling_diagnostics_wait{5};
inline constexpr std::string_view sibling_missing_line =
    "App niet actief of nog niet bereikbaar; geïnstalleerde versie onbekend.";

// Asks a sibling app a query over the companion link, never starting it.
using SiblingQuery = std::function<Result<Json>(AppId app, const Query& query)>;

// {"app": app, "available": false, "logs": [the one line]}.
Json placeholder_section(std::string_view app);

// The network object of the support snapshot from a bridge status object:
// wifi and direct_internet null, the four bridge values copied as they are
// (null when missing).
Json network_status_block(const Json& bridge);

// The same from the bridge's current status.
Json network_status_block();

// The report of "korbelt", "draumel" and "recorder" in that order: the own
// snapshot for the row whose id equals its "app", the siblings' answers to
// "diagnostics" for the others, each waited for at most 5 s on the clock. A
// sibling that does not answer, or answers a section of another app than its
// own row, gets the placeholder. The band goes on only when the mixing app's
// section has wirn role "beheer". The report builder's refusal is the result.
Result<Json> collect_app_diagnostics(const Json& own, std::string_view member, const std::optional<Json>& band,
                                     Clock& clock, const SiblingQuery& ask);

// The same asking the siblings with query_companion.
Result<Json> collect_app_diagnostics(const Json& own, std::string_view member, const std::optional<Json>& band,
                                     Clock& clock = system_clock());

}  // namespace veltar
