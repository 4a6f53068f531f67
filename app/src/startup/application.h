// The application's entry: the single-instance start, then the framework with
// the application's hooks, until the window closes or the idle exit.
#pragma once

#include "app/src/app_context/app_context.h"
#include "app/src/framework/framework.h"

namespace veltar {

// A start that could not take or hand over the single instance.
inline constexpr int instance_start_failed_exit_code = 1;
// The framework could not be built or the setup failed.
inline constexpr int start_failed_exit_code = 101;
inline constexpr const char* start_failed_text = "Recorder kon niet starten";

// The program's entry with its own wiring; gives the process exit code. A
// failed start ends the process itself, at once, with start_failed_exit_code.
int run_application(Framework& framework, int argc, char** argv);

// The same with a given context, which must outlive every thread the
// application starts. A failed start closes the recorder service if it had
// begun, and gives start_failed_exit_code.
int run_application(Framework& framework, AppContext& app);

}  // namespace veltar
