// A test seam: threads that keep asking the main window to open, as the
// companion's "open" request does from its own thread, so that a test can
// close the window while such requests wait in the main loop's queue.
#pragma once

#include "app/src/framework/framework.h"

namespace veltar::shell {

// Starts the threads when VELTAR_TEST_WINDOW_REQUESTS is set; they end once
// the main window is gone.
void start_window_request_drill_if_asked(AppHandle& app);

}  // namespace veltar::shell
