#include "platform/linux/png.hpp"

namespace olvary::platform {

std::expected<GdkPixbuf*, std::string> decode_png(std::string_view png) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (!loader) {
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        g_object_unref(loader);
        return std::unexpected(message);
    }
    g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace olvary::platform
