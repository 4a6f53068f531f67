#include "app/src/lib/application_dependencies.h"

#include "app/src/lib/blocking_pool.h"
#include "app/src/lib/title_port.h"

namespace veltar {

ApplicationDependencies default_application_dependencies() {
  ApplicationDependencies dependencies;
  dependencies.run_blocking = [](std::function<void()> work) { blocking_pool().spawn(std::move(work)); };
  dependencies.acquire_instance_lock = [] { return acquire_instance_lock(AppId::recorder); };
  dependencies.title_port = &title_port_from_environment;
  // Joins with the error memory of the diagnostics; until then errors are not kept.
  dependencies.remember_error = [](std::string_view, std::string_view) {};
  // Joins with the companion link: start_companion_server, ensure_app_running
  // and build_support_snapshot stay empty until then.
  return dependencies;
}

}  // namespace veltar
