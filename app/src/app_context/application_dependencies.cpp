#include "app/src/app_context/application_dependencies.h"

#include "app/src/app_context/title_port.h"
#include "app/src/framework/blocking_pool.h"
#include "network/src/diagnostics/error_memory.h"

namespace veltar {

ApplicationDependencies default_application_dependencies() {
  ApplicationDependencies dependencies;
  dependencies.run_blocking = [](std::function<void()> work) { blocking_pool().spawn(std::move(work)); };
  dependencies.acquire_instance_lock = [] { return acquire_instance_lock(AppId::recorder); };
  dependencies.title_port = &title_port_from_environment;
  dependencies.remember_error = [](std::string_view app, std::string_view text) { remember_error(app, text); };
  // Joins with the companion link: start_companion_server, ensure_app_running
  // and build_support_snapshot stay empty until then.
  return dependencies;
}

}  // namespace veltar
