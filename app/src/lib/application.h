// The application's entry: the single-instance start, then the framework with
// the application's hooks, until the window closes or the idle exit.
#pragma once

#include "app/src/lib/framework.h"

namespace veltar {

// Gives the process exit code.
int run_application(Framework& framework, int argc, char** argv);

}  // namespace veltar
