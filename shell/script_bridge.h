#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "app/src/framework/framework.h"

namespace veltar::shell {

// Installs the page's one scripting global, window.__VELTAR__.invoke(command,
// args), which returns a Promise of the command's answer, and routes each
// call to the dispatcher. Calls are taken only from our own page's top frame.
void install_script_bridge(WebKitWebView* view, std::function<bool(CommandCall)> dispatch);

}  // namespace veltar::shell
