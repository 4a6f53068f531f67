// The application shell's process-wide state: the statics that the hooks, the
// page commands, the companion callbacks and the idle watchdog share. The
// program keeps one for its whole life; threads may use it until the end.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "app/src/app_context/application_dependencies.h"
#include "app/src/app_context/last_activity.h"
#include "app/src/app_context/once_cell.h"
#include "app/src/framework/framework.h"
#include "core/src/recorder/recorder_service.h"

namespace veltar {

struct AppContext {
  explicit AppContext(ApplicationDependencies dependencies) : deps(std::move(dependencies)) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  ApplicationDependencies deps;
  // The framework's handle, kept by setup; it lives as long as the process.
  OnceCell<AppHandle*> app_handle;
  // Serialises start_recorder, so that two callers never start two services.
  std::mutex recorder_start_lock;
  // A background start that nobody has asked to see yet; only ever cleared after the start.
  std::atomic<bool> background_mode{false};
  OnceCell<std::shared_ptr<RecorderService>> recorder_service;
  OnceCell<CompanionLinkHandle> companion_link;
  LastActivity last_activity;
};

}  // namespace veltar
