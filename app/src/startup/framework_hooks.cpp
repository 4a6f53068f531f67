/*
 * Ties the framework's life cycle to the recorder's: setup starts it, and a destroyed window or
 * the exit event shuts it down. The hooks share one AppContext, in which setup leaves the app
 * handle and start_recorder leaves the service that the closing hooks later look up.
 */
#include "app/src/startup/framework_hooks.h"

#include "app/src/framework/framework_config.h"
#include "app/src/page_commands/page_commands.h"
#include "app/src/startup/start_recorder.h"
#include "base/data_folders.h"
#include "network/src/companion/background_start.h"

namespace veltar {
namespace {

// The same folder as the single-instance start's, so that the lock and the
// recorder's files always live together.
Result<std::filesystem::path> recorder_data_folder(AppHandle& handle) {
  if (auto own = folder_from_environment(recorder_data_variable)) return *own;
  return handle.app_data_dir();
}

// Does nothing when no service is set. The service stays in the context, so a destroyed window
// followed by the exit event calls shutdown_core twice.
void close_service(AppContext& app) {
  if (auto service = app.recorder_service.get()) shutdown_core(**service);
}

}  // namespace

Status setup_app(AppContext& app, AppHandle& handle) {
  // Set before start_recorder, which starts the companion server: an open request arriving at once
  // needs this handle to reach the window.
  app.app_handle.set(&handle);
  auto folder = recorder_data_folder(handle);
  if (!folder) return folder.failure();
  if (auto started = start_recorder(app, *folder); !started) return started.failure();

  const bool background = app.deps.is_background_start ? app.deps.is_background_start() : is_background_start();
  if (background) return success();
  const auto window = handle.get_window(framework_config::main_window_label);
  // A missing window does not fail the setup.
  if (!window) return success();
  return window->show();
}

void on_window_event(AppContext& app, FrameworkWindow&, WindowEvent event) {
  switch (event) {
    case WindowEvent::focused:
      app.background_mode = false;
      break;
    case WindowEvent::destroyed:
      close_service(app);
      break;
    case WindowEvent::focus_lost:
    case WindowEvent::other:
      break;
  }
}

void on_run_event(AppContext& app, AppHandle&, RunEvent event) {
  if (event == RunEvent::exit) close_service(app);
}

// The hooks capture app by reference, so it must outlive the framework's use of them.
AppHooks make_app_hooks(AppContext& app) {
  return AppHooks{
      .on_page_load = [] {},
      .invoke_handler = [&app](CommandCall call) { return invoke_handler(app, std::move(call)); },
      .setup = [&app](AppHandle& handle) { return setup_app(app, handle); },
      .on_window_event = [&app](FrameworkWindow& window, WindowEvent event) { on_window_event(app, window, event); },
      .on_run_event = [&app](AppHandle& handle, RunEvent event) { on_run_event(app, handle, event); },
  };
}

}  // namespace veltar
