// The yardsticks of the rest benchmark: a bare WebKitGTK window of the
// program's size showing one small local page, and nothing else; with
// --poll, the same window answering a page that asks every 300 ms through a
// script message handler, as the program's page must, with a fixed answer.
// The second shows what that poll costs in WebKit itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// About the size of the program's state answer at rest.
std::string fixed_answer() {
  std::string value = R"({"ok":true,"value":{"connected":false,"error":"","host":"127.0.0.1","notes":")";
  value.append(2000, 'x');
  value += R"("}})";
  return value;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  static const std::string answer = fixed_answer();
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool poll = argc == 3 && std::strcmp(argv[1], "--poll") == 0;
  if (argc != 2 && !poll) {
    std::fputs("bare_webkit_window [--poll] file:///path/to/page.html\n", stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("bare_webkit_window: no display\n", stderr);
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit window");
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 760);
  GtkWidget* view = webkit_web_view_new();
  if (poll) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    g_signal_connect(manager, "script-message-with-reply-received::veltar", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "veltar", nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[poll ? 2 : 1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
