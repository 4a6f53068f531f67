/*
 * Runs the application in one GTK window on the main thread. GtkFramework::run starts GTK, marks
 * the loop as running, builds the hidden window, calls the setup hook and then the start callback,
 * and stays in gtk_main until something quits it. Signals from the window and its web view come
 * back through a WindowContext, which leads them to the application's hooks and to the handle that
 * finds windows by label. That handle can be used from several threads, and its exit code is what
 * run returns.
 */
#include "shell/gtk_framework.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/src/framework/framework_config.h"
#include "base/data_folders.h"
#include "shell/gtk_window.h"
#include "shell/main_loop.h"
#include "shell/page_scheme.h"
#include "shell/script_bridge.h"
#include "shell/script_dialog.h"
#include "shell/window_icon.h"

namespace veltar::shell {
namespace {

// The mutex covers the map alone; the exit code is atomic, so exit takes no lock.
class GtkAppHandle : public AppHandle {
 public:
  // Gives null for an unknown label. The shared_ptr keeps the window object valid after
  // remove_window, though its requests fail once GTK has destroyed the widget.
  std::shared_ptr<FrameworkWindow> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return nullptr;
    return found->second;
  }

  void exit(int code) override {
    // Stored before the quit is asked for, so that run finds it when gtk_main returns.
    exit_code_ = code;
    (void)run_on_main_loop([] {
      // gtk_main_quit is valid only while a gtk_main is running.
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  Result<std::filesystem::path> app_data_dir() override {
    auto root = roaming_data_root();
    if (!root) return fail("Geen map voor appgegevens gevonden (APPDATA, XDG_DATA_HOME en HOME ontbreken)");
    return *root / std::string(framework_config::identifier);
  }

  void add_window(std::shared_ptr<GtkWebWindow> window) {
    std::lock_guard lock(mutex_);
    // std::move is only a cast here: the label is read before the assignment empties the pointer.
    // A second window with the same label would replace the first.
    windows_[window->label()] = std::move(window);
  }

  void remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }

  int exit_code() const { return exit_code_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows_;
  std::atomic<int> exit_code_{0};
};

// The user data of the signal handlers below. Its shared_ptr keeps the window object alive until
// GTK finalises the widget, even after the handle has dropped its own.
struct WindowContext {
  GtkAppHandle* app;
  AppHooks* hooks;
  std::shared_ptr<GtkWebWindow> window;
};

bool is_page_uri(const gchar* uri) {
  const std::string origin = std::string(framework_config::page_origin) + "/";
  return uri != nullptr && std::string_view(uri).rfind(origin, 0) == 0;
}

// The window shows our page and nothing else: other origins and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!is_page_uri(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE leaves the rest, such as a navigation within the page's origin, to WebKit's own
  // handling.
  return FALSE;
}

// Null tells WebKit that no view was made, so a script's window.open gets no window.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  // Committed comes once for each load, so a reload calls the hook again.
  if (event == WEBKIT_LOAD_COMMITTED && context->hooks->on_page_load) context->hooks->on_page_load();
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  if (context->hooks->on_window_event) context->hooks->on_window_event(*context->window, WindowEvent::focused);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  if (context->hooks->on_window_event) context->hooks->on_window_event(*context->window, WindowEvent::focus_lost);
  return FALSE;
}

// The order matters. The window is marked first, so that requests made from the hook are refused,
// and removed last, so that the hook can still look it up by label. The context still holds a
// reference, so the erase does not free the window object under the handle's lock.
void on_destroy(GtkWidget*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  context->window->mark_destroyed();
  if (context->hooks->on_window_event) context->hooks->on_window_event(*context->window, WindowEvent::destroyed);
  context->app->remove_window(context->window->label());
  // The last window closing ends the application, as on the desktop it runs on.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Creates the main window, hidden, with the page loading in it.
WindowContext* create_main_window(GtkAppHandle& app, AppHooks& hooks) {
  // webkit_web_view_new uses the default context, so the scheme has to be registered on this one.
  WebKitWebContext* web_context = webkit_web_context_get_default();
  register_page_scheme(web_context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(framework_config::main_window_title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  set_window_icons(GTK_WINDOW(window));
  gtk_window_set_default_size(GTK_WINDOW(window), framework_config::main_window_width,
                              framework_config::main_window_height);
  GdkGeometry minimum{};
  minimum.min_width = framework_config::main_window_min_width;
  minimum.min_height = framework_config::main_window_min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);

  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  auto web_window = std::make_shared<GtkWebWindow>(std::string(framework_config::main_window_label), window, view);
  // The window owns its context: freed when GTK finalises the window.
  auto* context = new WindowContext{&app, &hooks, web_window};
  g_object_set_data_full(G_OBJECT(window), "veltar-window-context", context,
                         [](gpointer data) { delete static_cast<WindowContext*>(data); });
  // The bridge goes in before the load at the end, because its script must run at the start of the
  // document.
  install_script_bridge(view, hooks.invoke_handler);
  install_script_dialogs(view, GTK_WINDOW(window));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), context);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), context);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), context);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), context);
  app.add_window(web_window);

  const std::string start =
      std::string(framework_config::page_origin) + "/" + std::string(framework_config::start_page);
  webkit_web_view_load_uri(view, start.c_str());
  return context;
}

}  // namespace

Result<int> GtkFramework::run(AppHooks hooks) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("Geen beeldscherm beschikbaar (GTK kon niet starten)");
  // Comes before the window and the setup, so that requests made meanwhile are run or queued
  // instead of refused.
  main_loop_started();
  // Never destroyed: other threads may still use it while the process ends.
  static GtkAppHandle& app = *new GtkAppHandle;
  // The context keeps a pointer to hooks, this call's own parameter, so hooks must not be moved
  // from while the window can still signal.
  create_main_window(app, hooks);
  if (hooks.setup) {
    if (Status setup = hooks.setup(app); !setup) {
      // gtk_main will not run after a failed setup, so other threads' requests are refused from
      // here on instead of queued.
      main_loop_ended();
      return setup.failure();
    }
  }
  if (on_started_) on_started_(app);
  gtk_main();
  main_loop_ended();
  // The loop is already marked as ended, so window requests made from this hook fail.
  if (hooks.on_run_event) hooks.on_run_event(app, RunEvent::exit);
  return app.exit_code();
}

}  // namespace veltar::shell
