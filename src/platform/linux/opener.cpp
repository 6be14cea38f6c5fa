/*
 * Hands an address to the desktop's default handler without waiting. It uses a launch context from
 * the default GDK display when there is one, and the completion callback discards any error.
 */
#include "platform/linux/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace olvary::platform {

namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error) && error) g_error_free(error);
}

}  // namespace

void open_in_browser(const std::string& url) {
    if (url.empty()) return;
    GAppLaunchContext* context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default())
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, on_launched, nullptr);
    if (context) g_object_unref(context);
}

}  // namespace olvary::platform
