// Carries work from any thread to the GTK main loop.
#pragma once

#include <functional>

#include "base/result.h"

namespace veltar::shell {

// True on the thread that runs the main loop.
bool on_main_thread();

// Runs the work on the main loop: at once when called there, else queued.
// Fails when the loop has ended and can take no more work.
Status run_on_main_loop(std::function<void()> work);

// Marks the loop as running (the calling thread is the main thread) or ended.
void main_loop_started();
void main_loop_ended();

}  // namespace veltar::shell
