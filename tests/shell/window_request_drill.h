// Threads that keep asking the main window to open, as the companion's
// "open" request does from its own thread, so that a test can close the
// window while such requests wait in the main loop's queue. Built only into
// a test program, never into the program a band runs.
#pragma once

#include "app/src/framework/framework.h"

namespace veltar::testing {

// Starts the threads; they end once the main window is gone.
void start_window_request_drill(AppHandle& app);

}  // namespace veltar::testing
