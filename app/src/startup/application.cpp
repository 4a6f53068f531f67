#include "app/src/startup/application.h"

#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "app/src/startup/framework_hooks.h"
#include "network/src/companion/background_start.h"

namespace veltar {

int run_application(Framework& framework, int argc, char** argv) {
  ApplicationDependencies dependencies = default_application_dependencies();
  std::vector<std::string> arguments(argv, argv + argc);
  dependencies.is_background_start = [arguments] { return is_background_start(arguments); };
  // Lives until the process ends: detached threads use it to the last moment.
  static AppContext* const app = new AppContext(std::move(dependencies));
  return run_application(framework, *app);
}

int run_application(Framework& framework, AppContext& app) {
  InstanceStart instance = app.deps.acquire_instance_lock();
  if (std::holds_alternative<HandedOver>(instance)) return 0;
  if (const auto* text = std::get_if<std::string>(&instance)) {
    // No instance runs for this start: an error, not a quiet hand-over.
    std::cerr << *text << '\n';
    return instance_start_failed_exit_code;
  }

  auto code = framework.run(make_app_hooks(app));
  if (!code) {
    std::cerr << start_failed_text << ": " << code.error() << '\n';
    return start_failed_exit_code;
  }
  // The lock is held up to here, the end of the process.
  return *code;
}

}  // namespace veltar
