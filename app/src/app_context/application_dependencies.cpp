#include "app/src/app_context/application_dependencies.h"

#include "app/src/app_context/title_port.h"
#include "app/src/framework/blocking_pool.h"
#include "app/src/support/support_snapshot.h"
#include "core/src/sample_link/sample_link.h"
#include "network/src/companion_link/companion_server.h"
#include "network/src/diagnostics/error_memory.h"
#include "network/src/suite_start/instance_hand_over.h"
#include "network/src/suite_start/sibling_start.h"

namespace veltar {

ApplicationDependencies default_application_dependencies() {
  ApplicationDependencies dependencies;
  dependencies.run_blocking = [](std::function<void()> work) { blocking_pool().spawn(std::move(work)); };
  dependencies.acquire_instance_lock = [] { return acquire_instance_lock(AppId::recorder); };
  dependencies.title_port = &title_port_from_environment;
  // Only the program binds the link's fixed port: tests of the recorder start
  // run side by side on one machine and would take it from each other.
  dependencies.recorder_core.steps.start_sample_link = [](const std::shared_ptr<UsbHandle>& usb,
                                                          const ClosingFlag& closing, std::uint16_t port) -> Status {
    if (!usb) return success();  // without a USB part there is nothing to serve
    auto linked = start_sample_link(usb, closing, port);
    if (!linked) return linked.failure();
    return success();
  };
  dependencies.remember_error = [](std::string_view app, std::string_view text) { remember_error(app, text); };
  dependencies.start_companion_server = [](const std::filesystem::path& data_folder, AppId app,
                                           CompanionHandlers handlers) -> Result<CompanionLinkHandle> {
    auto link = start_companion_server(data_folder, app, std::move(handlers));
    if (!link) return link.failure();
    // Dropping the last reference is the link's teardown.
    return CompanionLinkHandle(
        std::shared_ptr<CompanionLink>(new CompanionLink(std::move(*link)), [](CompanionLink* gone) {
          stop_companion_server(*gone);
          delete gone;
        }));
  };
  dependencies.ensure_app_running = [](AppId app) { return ensure_app_running(app); };
  dependencies.build_support_snapshot = [](const RecorderService& service) { return build_support_snapshot(service); };
  return dependencies;
}

}  // namespace veltar
