// The program's own threads run detached: nothing joins them, each ends by
// itself when its stop flag is set.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace veltar {

using ThreadBody = std::function<void()>;

// Starts a detached thread that names itself (an empty name leaves it unnamed)
// and runs the body. Gives the system's error text when no thread can be made.
Status start_detached_thread(const std::string& name, ThreadBody body);

// The same, as a value that tests replace to hold or refuse a thread.
using ThreadStarter = std::function<Status(const std::string& name, ThreadBody body)>;

}  // namespace veltar
