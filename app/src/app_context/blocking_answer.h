// How a page command that may take time answers: its work runs on the
// blocking pool, never on the window's loop, and the page's pending call
// takes exactly one answer.
#pragma once

#include <functional>

#include "app/src/app_context/app_context.h"
#include "base/json_answer.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

using PageRespond = std::function<void(Result<JsonAnswer>)>;

// The same respond, answering only the first time it is called.
PageRespond answer_once(PageRespond respond);

// Runs work on a blocking thread and answers the page once: with the work's
// outcome, or with the aborted text when the work ends without one.
void answer_from_blocking(AppContext& app, std::function<Result<Json>()> work, const char* aborted_text,
                          PageRespond respond);

}  // namespace veltar
