// How a sibling app, or a second start of this one, reaches the running
// recorder over the companion link: wake, open and a reading of its state.
#pragma once

#include "app/src/app_context/app_context.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/companion/companion_handlers.h"

namespace veltar {

inline constexpr const char* opening_not_ready_text = "Appvenster wordt nog gestart";
inline constexpr const char* window_missing_text = "Appvenster nog niet gereed";
inline constexpr const char* window_not_opened_text = "Appvenster kon niet openen";

// Wake: records activity; the window stays as it is.
Status mark_activity(AppContext& app);

// Open: ends background mode for good (also when it then fails) and brings
// the main window forward.
Status open_main_window(AppContext& app);

// A reading: the Mac's host and launcher view, a Mac search, or the support snapshot.
Result<Json> read_recorder(AppContext& app, const Query& query);

CompanionHandlers make_companion_handlers(AppContext& app);

}  // namespace veltar
