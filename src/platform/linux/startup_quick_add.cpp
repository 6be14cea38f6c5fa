/*
 * Defers a quick-add request until the main window's web view first finishes loading, then runs it
 * once.
 */
#include "platform/linux/startup_quick_add.hpp"

#include <webkit2/webkit2.h>

#include "platform/linux/host.hpp"
#include "tray/tray_menu.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Disconnected before triggering, so later loads such as reloads do not run quick-add again.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
    App& app = *static_cast<App*>(data);
    tray::trigger_quick_add([&app] { return show_main_window(app); });
}

}  // namespace

void quick_add_after_first_load(App& app) {
    WebKitWebView* view = find_webview(kMainWindowLabel);
    if (!view) return;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &app);
}

}  // namespace olvary::platform
