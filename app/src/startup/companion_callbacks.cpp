/*
 * Answers calls arriving over the companion link: a wake stamps activity, an open brings the
 * window forward, and a query reads the recorder. The handlers share one AppContext and report
 * trouble as a failure text, for instance when the window or the recorder service is not there.
 */
#include "app/src/startup/companion_callbacks.h"

#include "app/src/framework/framework_config.h"
#include "core/src/recorder/recorder_command.h"

namespace veltar {
namespace {

// Only the Mac's part of the state view goes out on the companion link.
Result<Json> mac_part(const Result<Json>& view) {
  if (!view) return view.failure();
  Json answer = Json::object();
  for (const char* key : {"host", "launcher"}) {
    const auto found = view->find(key);
    // A key absent from the view is sent as null, so a successful answer has both keys.
    answer[key] = found == view->end() ? Json(nullptr) : *found;
  }
  return answer;
}

}  // namespace

Status mark_activity(AppContext& app) {
  const auto service = app.recorder_service.get();
  // Checked before the stamp, so a recorder that no longer runs does not count the wake as
  // activity.
  if (!service || !is_recorder_running(**service)) return fail("Recorder sluit af");
  app.last_activity.stamp(app.deps.clock->now());
  return success();
}

Status open_main_window(AppContext& app) {
  app.background_mode = false;
  const auto handle = app.app_handle.get();
  if (!handle) return fail(opening_not_ready_text);
  const auto window = (*handle)->get_window(framework_config::main_window_label);
  if (!window) return fail(window_missing_text);
  (void)window->set_skip_taskbar(false);  // the window can do without its taskbar entry
  // Stops at the first step that fails: a window that cannot be shown is neither unminimized nor
  // focused.
  if (!window->show() || !window->unminimize() || !window->set_focus()) return fail(window_not_opened_text);
  return success();
}

Result<Json> read_recorder(AppContext& app, const Query& query) {
  const auto service = app.recorder_service.get();
  if (!service) return fail("Recorder is afgesloten");
  switch (query.kind) {
    case QueryKind::recorder_mac_status:
      return mac_part(recorder_command(**service, "state", Json::object()));
    case QueryKind::recorder_mac_find:
      return mac_part(recorder_command(**service, "launcher_find", Json::object()));
    case QueryKind::diagnostics:
      // Without this dependency the query ends in the same failure as an unsupported kind.
      if (app.deps.build_support_snapshot) return app.deps.build_support_snapshot(**service);
      break;
    case QueryKind::diagnostic_upload:
    case QueryKind::support:
      break;
  }
  return fail("Onbekende Recorder-lezing");
}

// The handlers hold app by reference, so it must outlive them.
CompanionHandlers make_companion_handlers(AppContext& app) {
  return CompanionHandlers{
      .wake = [&app] { return mark_activity(app); },
      .open = [&app] { return open_main_window(app); },
      .query = [&app](const Query& query) { return read_recorder(app, query); },
  };
}

}  // namespace veltar
