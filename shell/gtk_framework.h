// The desktop framework on GTK 3 and WebKitGTK 4.1: one process-wide main
// loop, windows found by label, the page served from the compiled-in assets
// over a secure custom scheme, and the script bridge for page commands.
#pragma once

#include <functional>
#include <utility>

#include "app/src/framework/framework.h"

namespace veltar::shell {

class GtkFramework : public Framework {
 public:
  GtkFramework() = default;
  // on_started runs on the main thread once the window and the application's
  // setup are in place: a seam for test programs' drills.
  explicit GtkFramework(std::function<void(AppHandle&)> on_started) : on_started_(std::move(on_started)) {}

  Result<int> run(AppHooks hooks) override;

 private:
  std::function<void(AppHandle&)> on_started_;
};

}  // namespace veltar::shell
