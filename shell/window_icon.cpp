/*
 * Decodes the compiled-in PNG files and sets them as the icons of the given window and as the
 * default for others; a picture that cannot be read is left out.
 */
#include "shell/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/window_icon_data.h"

namespace veltar::shell {

void set_window_icons(GtkWindow* window) {
  GList* pictures = nullptr;
  for (const std::string_view png : window_icon_pngs()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the picture it returns, so the list takes its own reference before the
    // loader goes.
    if (picture != nullptr) pictures = g_list_append(pictures, g_object_ref(picture));
    if (!read) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
  // A window without its own icon (a dialog) takes the default.
  gtk_window_set_default_icon_list(pictures);
  gtk_window_set_icon_list(window, pictures);
  g_list_free_full(pictures, g_object_unref);
}

}  // namespace veltar::shell
