// Which app may be asked which query: the client asks it for the app it targets,
// the server for itself, so that neither sends nor serves a query the app does not answer.
#pragma once

#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"

namespace veltar {

// Longest support input, as compact JSON text, that the song-list app takes.
inline constexpr std::size_t max_support_input = 4096;

bool query_allowed(AppId app, const Query& query);

}  // namespace veltar
