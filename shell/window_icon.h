// The program's own icon on its windows (its dialogs included), from the
// sizes compiled into the program.
#pragma once

#include <gtk/gtk.h>

namespace veltar::shell {

void set_window_icons(GtkWindow* window);

}  // namespace veltar::shell
