#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/src/framework/framework.h"

namespace veltar::shell {

// A framework window: a GtkWindow holding the page's web view. Requests from
// other threads are carried to the main loop. Always owned by a shared_ptr.
class GtkWebWindow : public FrameworkWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(std::string label, GtkWidget* window, WebKitWebView* view);

  std::string label() const override { return label_; }
  Status set_skip_taskbar(bool skip) override;
  Status show() override;
  Status unminimize() override;
  Status set_focus() override;

  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Called on the main loop when GTK destroys the window.
  void mark_destroyed() { destroyed_ = true; }

 private:
  Status request(void (*action)(GtkWindow*));

  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
  std::atomic<bool> destroyed_{false};
};

}  // namespace veltar::shell
