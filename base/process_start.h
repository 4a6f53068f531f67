// Starting another program that runs on its own, as a sibling app is started:
// no shell in between, the arguments as a vector, this process's environment,
// working folder and standard streams passed on.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace veltar {

struct ProcessStart {
  std::filesystem::path program;       // a bare name is looked up on PATH
  std::vector<std::string> arguments;  // after the program's own path
  // Set in the new program's environment, replacing a value it would inherit.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Starts the program in a session of its own, so that it outlives this one and
// no terminal signal of ours reaches it. Nobody waits for it; a detached
// thread only reaps it when it ends. The system's text when it cannot start.
Status start_detached_process(const ProcessStart& start);

}  // namespace veltar
