// The desktop framework on GTK 3 and WebKitGTK 4.1: one process-wide main
// loop, windows found by label, the page served from the compiled-in assets
// over a secure custom scheme, and the script bridge for page commands.
#pragma once

#include "app/src/framework/framework.h"

namespace veltar::shell {

class GtkFramework : public Framework {
 public:
  Result<int> run(AppHooks hooks) override;
};

}  // namespace veltar::shell
