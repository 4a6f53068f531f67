#include "shell/gtk_window.h"

#include "shell/main_loop.h"

namespace veltar::shell {

GtkWebWindow::GtkWebWindow(std::string label, GtkWidget* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {}

Status GtkWebWindow::request(void (*action)(GtkWindow*)) {
  if (destroyed_) return fail("Venster bestaat niet meer");
  // The queued request keeps this object alive: a close may run first and
  // drop every other owner. The widget is touched only while not destroyed,
  // which the main loop itself marks before GTK frees it.
  return run_on_main_loop([self = shared_from_this(), action] {
    if (!self->destroyed_) action(GTK_WINDOW(self->window_));
  });
}

Status GtkWebWindow::set_skip_taskbar(bool skip) {
  return skip ? request([](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, TRUE); })
              : request([](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, FALSE); });
}

Status GtkWebWindow::show() {
  return request([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Status GtkWebWindow::unminimize() {
  return request([](GtkWindow* w) { gtk_window_deiconify(w); });
}

Status GtkWebWindow::set_focus() {
  return request([](GtkWindow* w) { gtk_window_present(w); });
}

}  // namespace veltar::shell
