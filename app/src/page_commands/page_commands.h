// The page's command dispatcher: which command names the application takes,
// how their arguments are read and where their work runs.
#pragma once

#include "app/src/app_context/app_context.h"
#include "app/src/framework/framework.h"

namespace veltar {

inline constexpr const char* request_aborted_text = "Recorder-aanvraag afgebroken";
inline constexpr const char* gui_test_inactive_text = "GUI-test niet actief";

// True when the call was taken (its answer follows, at once or from a blocking
// thread); false for a name the application does not know.
bool invoke_handler(AppContext& app, CommandCall call);

}  // namespace veltar
