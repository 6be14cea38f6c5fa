// The main window on Linux: a GTK window holding the WebKitGTK view of the
// web application, its find bar, icon and close rule.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/address.hpp"
#include "app/assets.hpp"
#include "app/config.hpp"
#include "platform/linux/color_scheme.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/downloads.hpp"
#include "platform/linux/find_bar.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/page_bridge.hpp"
#include "platform/linux/page_menu.hpp"
#include "platform/linux/page_permissions.hpp"
#include "platform/linux/png.hpp"
#include "platform/linux/print.hpp"
#include "platform/linux/spelling.hpp"
#include "platform/linux/tray.hpp"
#include "platform/linux/view_keys.hpp"
#include "platform/linux/view_signals.hpp"
#include "platform/linux/web_profile.hpp"
#include "platform/linux/web_recovery.hpp"
#include "platform/linux/web_sandbox.hpp"
#include "platform/main_window.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

constexpr int kInnerWidth = 1100;
constexpr int kInnerHeight = 780;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 480;

// The window icon's sizes, scaled from the largest icon compiled in.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr const char* kLargestIcon = "128x128@2x.png";

void close_main_window(App& app, GtkWindow* window) {
    switch (window::close_action(tray_icon_shown(app))) {
        case window::CloseAction::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
        case window::CloseAction::Minimise: gtk_window_iconify(window); break;
    }
}

gboolean on_close_request(GtkWidget* window, GdkEvent*, gpointer data) {
    close_main_window(*static_cast<App*>(data), GTK_WINDOW(window));
    return TRUE;
}

void set_icon(GtkWindow* window, const Config& config) {
    auto png = embedded_asset(kLargestIcon);
    if (GdkPixbuf* large = png ? decode_png(*png).value_or(nullptr) : nullptr) {
        GList* icons = nullptr;
        for (int size : kIconSizes)
            if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(large, size, size, GDK_INTERP_HYPER))
                icons = g_list_append(icons, scaled);
        g_object_unref(large);
        if (icons) {
            gtk_window_set_icon_list(window, icons);
            g_list_free_full(icons, g_object_unref);
            return;
        }
    }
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

void on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Disconnecting frees the stored action: it runs from a copy.
    std::function<void()> action = *static_cast<std::function<void()>*>(data);
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_load_changed), data);
    action();
}

void free_action(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Status create_main_window(App& app, const url::Url& web_app, bool hidden) {
    const auto first_page = join_address(web_app, "/app");
    if (!first_page) return std::unexpected(first_page.error());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return std::unexpected(std::string("the main window could not be created"));
    gtk_window_set_title(GTK_WINDOW(window), std::string(kProductName).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kInnerWidth, kInnerHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_role(GTK_WINDOW(window), "main");

    // The view, everything that guards or watches its loads, and then the
    // load itself: the web process starts while the rest of the window is
    // put together.
    follow_desktop_color_scheme();
    WebKitWebContext* context = web_context(app, web_app);
    configure_web_process_sandbox(context);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    register_window(app, window::kMainWindowLabel, GTK_WINDOW(window), view);
    install_page_bridge(app, view, window::kMainWindowLabel, web_app);
    install_navigation_policy(view, web_app);
    install_page_permissions(view, web_app);
    install_page_menu(view);
    install_web_recovery(GTK_WINDOW(window), view, web_app);
    install_downloads(view);
    install_quit_question(app, GTK_WINDOW(window), view);
    install_print_defaults(view);
    // decide-policy and load-failed: one handler each, whatever the order above.
    connect_view_signals(view);
    // Loading starts whether or not the window is shown.
    load_in_view(view, first_page->href());
    after_first_load(app, [context] { set_spelling_languages_when_idle(context); });

    if (app.config) set_icon(GTK_WINDOW(window), *app.config);
    GtkWidget* find_bar = create_find_bar(view);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content), find_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_show(content);

    // After every other delete-event handler, whenever they were connected:
    // those that record the window as the user left it (the window state)
    // run before the close rule hides it.
    g_signal_connect_after(window, "delete-event", G_CALLBACK(on_close_request), &app);
    install_view_keys(app, GTK_WINDOW(window), view, find_bar,
                      [&app, w = GTK_WINDOW(window)] { close_main_window(app, w); });

    if (hidden)
        gtk_widget_realize(window);
    else
        gtk_widget_show(window);
    return {};
}

void after_first_load(App& app, std::function<void()> action) {
    WebKitWebView* view = find_webview(app, window::kMainWindowLabel);
    if (!view || !action) return;
    g_signal_connect_data(view, "load-changed", G_CALLBACK(on_first_load_changed),
                          new std::function<void()>(std::move(action)), free_action, GConnectFlags(0));
}

}  // namespace olvary::platform
