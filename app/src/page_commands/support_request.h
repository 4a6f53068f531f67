// The page's support command: look at the suite's diagnose report, send it to
// the maker, and list and answer a band device's requests for it. The
// song-list app does the work where it can; this app forwards to it and builds
// the report itself when it does not answer. Nothing is kept between calls.
#pragma once

#include "app/src/app_context/app_context.h"
#include "app/src/page_commands/api_request.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr const char* support_aborted_text = "Diagnose afgebroken";
inline constexpr const char* support_unknown_op_text = "Onbekende diagnoseactie";

// By input.op: "diagnose", "send", "pending" or "answer"; any other
// "Onbekende diagnoseactie". Blocks its thread for the companion queries.
Result<Json> handle_support_request(AppContext& app, const Json& input);

// The song-list app's report, or, when it does not answer, the report gathered
// here with this app's snapshot. Never starts the song-list app.
Result<Json> run_diagnose(AppContext& app);

}  // namespace veltar
