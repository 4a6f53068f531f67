// The hooks through which the framework reaches the application: the setup
// step that starts the recorder and shows the window, and the two places
// where the framework's end of life closes the recorder service.
#pragma once

#include "app/src/app_context/app_context.h"
#include "app/src/framework/framework.h"
#include "base/result.h"

namespace veltar {

inline constexpr const char* recorder_data_variable = "VELTAR_RECORDER_DATA";

// Keeps the handle, finds the data folder, starts the recorder and makes the
// main window visible unless this is a background start.
Status setup_app(AppContext& app, AppHandle& handle);

void on_window_event(AppContext& app, FrameworkWindow& window, WindowEvent event);

void on_run_event(AppContext& app, AppHandle& handle, RunEvent event);

// The page-load hook, the command dispatcher, setup and the two event hooks.
AppHooks make_app_hooks(AppContext& app);

}  // namespace veltar
