#include "app/src/startup/start_recorder.h"

#include "app/src/app_context/title_port.h"
#include "app/src/idle_watchdog/idle_watchdog.h"
#include "app/src/startup/companion_callbacks.h"
#include "network/src/companion/background_start.h"

namespace veltar {

Result<std::shared_ptr<RecorderService>> start_recorder(AppContext& app, const std::filesystem::path& data_folder) {
  std::lock_guard start_lock(app.recorder_start_lock);
  if (auto running = app.recorder_service.get()) return *running;

  const std::uint16_t title_port = app.deps.title_port ? app.deps.title_port() : title_port_from_environment();
  auto core = start_recorder_core(data_folder / settings_file_name, title_port, app.deps.recorder_core);
  if (!core) return core.failure();
  auto service = std::make_shared<RecorderService>(std::move(*core));
  app.recorder_service.set(service);

  const CompanionHandlers handlers = make_companion_handlers(app);
  if (app.deps.start_companion_server) {
    auto link = app.deps.start_companion_server(data_folder, AppId::recorder, handlers);
    // The core already runs; its threads end with the process.
    if (!link) return link.failure();
    // A link that finds the cell taken is dropped, which stops it at once.
    app.companion_link.set(std::move(*link));
  }

  if (app.deps.ensure_app_running) {
    // Best effort: without the song-list app the recorder still records.
    (void)app.deps.start_thread(metadata_thread_name,
                                [ensure = app.deps.ensure_app_running] { (void)ensure(AppId::vindrel); });
  }

  app.background_mode = app.deps.is_background_start ? app.deps.is_background_start() : is_background_start();
  app.last_activity.stamp(app.deps.clock->now());

  // A weak reference: the watchdog must not keep the service alive.
  std::weak_ptr<RecorderService> watched = service;
  if (auto started = app.deps.start_thread("", [&app, watched] { idle_watchdog(app, watched); }); !started) {
    return started.failure();
  }
  return service;
}

}  // namespace veltar
