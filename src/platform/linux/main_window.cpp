#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/address.hpp"
#include "app/config.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/page_bridge.hpp"
#include "window/main_window.hpp"

namespace olvary::linux_host {

void register_window(App& app, const std::string& label, GtkWindow* window, WebKitWebView* view);

namespace {

constexpr int kInnerWidth = 1100;
constexpr int kInnerHeight = 780;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 480;

// A close request only hides the window; the program lives on in the tray.
gboolean on_close_request(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

void set_icon(GtkWindow* window, const Config& config) {
    if (!config.default_window_icon) return;
    const RgbaImage& img = *config.default_window_icon;
    GBytes* bytes = g_bytes_new(img.pixels.data(), img.pixels.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img.width, img.height, img.width * 4);
    g_bytes_unref(bytes);
    if (!pixbuf) return;
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace

Status create_main_window(App& app, const url::Url& web_app, bool hidden) {
    url::Url first_page = join_or_exit(web_app, "/app");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return std::unexpected(std::string("the main window could not be created"));
    gtk_window_set_title(GTK_WINDOW(window), "olvary");
    gtk_window_set_default_size(GTK_WINDOW(window), kInnerWidth, kInnerHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_role(GTK_WINDOW(window), "main");
    if (app.config) set_icon(GTK_WINDOW(window), *app.config);

    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    register_window(app, kMainWindowLabel, GTK_WINDOW(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_close_request), nullptr);

    install_page_bridge(app, view, kMainWindowLabel, web_app);

    // Loading starts whether or not the window is shown.
    webkit_web_view_load_uri(view, first_page.href().c_str());
    if (hidden)
        gtk_widget_realize(window);
    else
        gtk_widget_show(window);
    return {};
}

}  // namespace olvary::linux_host
