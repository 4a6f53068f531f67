#include "shell/script_dialog.h"

#include <algorithm>
#include <string>

#include "app/src/framework/framework_config.h"

namespace veltar::shell {
namespace {

constexpr const char* answer_key = "veltar-script-dialog";
constexpr const char* entry_key = "veltar-script-dialog-entry";

// Room left around the text for the title bar, the buttons and margins.
constexpr int window_chrome = 170;
constexpr int smallest_text_height = 120;
constexpr int smallest_text_width = 240;
constexpr int largest_text_width = 420;

// WebKit waits for the answer until the dialog is closed; closing on the
// widget's end also covers the window going away with the question open.
void close_script_dialog(gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

void on_response(GtkDialog* widget, gint response, gpointer) {
  auto* dialog = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(widget), answer_key));
  const bool yes = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, yes);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Not answering a prompt is how it says "cancelled".
      if (yes) {
        auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(widget), entry_key));
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(entry));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(widget));
}

GtkWidget* message_label(const char* message) {
  GtkWidget* label = gtk_label_new(message);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Words stay whole; only a word wider than the dialog is broken.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  return label;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* window = GTK_WINDOW(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const std::string title(framework_config::main_window_title);

  GtkWidget* widget = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(widget), window);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER_ON_PARENT);
  g_object_set_data_full(G_OBJECT(widget), answer_key, webkit_script_dialog_ref(dialog), close_script_dialog);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(widget));
  gtk_container_set_border_width(GTK_CONTAINER(content), 16);
  gtk_box_set_spacing(GTK_BOX(content), 12);

  // The text is as wide as the window allows and as high as it needs; only
  // beyond the window's height does it scroll.
  int window_width = 0;
  int window_height = 0;
  gtk_window_get_size(window, &window_width, &window_height);
  const int text_width = std::clamp(window_width - 64, smallest_text_width, largest_text_width);
  GtkWidget* label = message_label(webkit_script_dialog_get_message(dialog));
  gtk_widget_set_size_request(label, text_width, -1);
  gtk_widget_show(label);  // a hidden widget asks for no room at all
  int text_height = 0;
  gtk_widget_get_preferred_height_for_width(label, text_width, nullptr, &text_height);
  const int most_height = std::max(smallest_text_height, window_height - window_chrome);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), std::min(text_height, most_height));
  gtk_container_add(GTK_CONTAINER(scroller), label);
  gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);

  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(widget), entry_key, entry);
  }

  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(widget), "Annuleren", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  // Escape and the window's close button answer no (GTK_RESPONSE_DELETE_EVENT).
  g_signal_connect(widget, "response", G_CALLBACK(on_response), nullptr);

  gtk_widget_show_all(widget);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_OK));
  return TRUE;
}

}  // namespace

void install_script_dialogs(WebKitWebView* view, GtkWindow* window) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
}

}  // namespace veltar::shell
