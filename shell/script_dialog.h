// The page's questions (alert, confirm, prompt) in a dialog of the window's
// own: titled with the program's name, Dutch buttons, and the whole text,
// wrapped and scrolled when it is longer than the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace veltar::shell {

// The dialogs sit over window, modal, and go when it goes.
void install_script_dialogs(WebKitWebView* view, GtkWindow* window);

}  // namespace veltar::shell
