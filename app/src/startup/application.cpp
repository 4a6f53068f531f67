#include "app/src/startup/application.h"

#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "app/src/startup/framework_hooks.h"
#include "base/process_end.h"
#include "core/src/recorder/recorder_service.h"
#include "network/src/companion/background_start.h"

namespace veltar {
namespace {

struct RunEnd {
  int code;
  bool start_failed;
};

RunEnd run_to_end(Framework& framework, AppContext& app) {
  InstanceStart instance = app.deps.acquire_instance_lock();
  if (std::holds_alternative<HandedOver>(instance)) return {0, false};
  if (const auto* text = std::get_if<std::string>(&instance)) {
    // No instance runs for this start: an error, not a quiet hand-over.
    std::cerr << *text << '\n';
    return {instance_start_failed_exit_code, false};
  }

  auto code = framework.run(make_app_hooks(app));
  if (!code) {
    std::cerr << start_failed_text << ": " << code.error() << '\n';
    // The recorder may already run (a later step failed): its threads are
    // told to end, and the USB worker ends what it owns.
    if (auto service = app.recorder_service.get()) shutdown_core(**service);
    return {start_failed_exit_code, true};
  }
  // The lock is held up to here, the end of the process.
  return {*code, false};
}

}  // namespace

int run_application(Framework& framework, int argc, char** argv) {
  ApplicationDependencies dependencies = default_application_dependencies();
  std::vector<std::string> arguments(argv, argv + argc);
  dependencies.is_background_start = [arguments] { return is_background_start(arguments); };
  // Lives until the process ends: detached threads use it to the last moment.
  static AppContext* const app = new AppContext(std::move(dependencies));
  const RunEnd end = run_to_end(framework, *app);
  // Nothing joins the recorder's threads, and just after a failed start they
  // are still in their first steps: the libraries they use must not be torn
  // down under them by the exit's destructors.
  if (end.start_failed) end_process_now(end.code);
  return end.code;
}

int run_application(Framework& framework, AppContext& app) { return run_to_end(framework, app).code; }

}  // namespace veltar
