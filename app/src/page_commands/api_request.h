// The page's recorder request: stamps the user's activity, starts the
// song-list app when song-following is switched on, and passes the request to
// the recorder service.
#pragma once

#include <string_view>

#include "app/src/app_context/app_context.h"
#include "base/json_answer.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr const char* recorder_starting_text = "Recorder start nog";

// Runs on a blocking thread; gives the state view or a Dutch error text.
Result<JsonAnswer> handle_api_request(AppContext& app, std::string_view path, Json body);

}  // namespace veltar
