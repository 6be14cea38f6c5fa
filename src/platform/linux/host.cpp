#include "platform/linux/host.hpp"

#include <gdk/gdkx.h>

#include <map>
#include <vector>

namespace olvary::linux_host {

namespace {

struct HostWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

std::map<std::string, HostWindow, std::less<>>& windows() {
    static std::map<std::string, HostWindow, std::less<>> table;
    return table;
}

std::vector<WindowCreatedHook>& created_hooks() {
    static std::vector<WindowCreatedHook> hooks;
    return hooks;
}

guint32 x_server_time(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
    return GDK_CURRENT_TIME;
}

WindowHandle make_handle(App& app, const std::string& label) {
    WindowHandle h;
    h.label = label;
    auto lookup = [label]() { return find_gtk_window(label); };
    h.unminimize = [lookup]() {
        GtkWindow* w = lookup();
        if (!w) return false;
        gtk_window_deiconify(w);
        return true;
    };
    h.show = [lookup]() {
        GtkWindow* w = lookup();
        if (!w) return false;
        gtk_widget_show(GTK_WIDGET(w));
        return true;
    };
    h.hide = [lookup]() {
        GtkWindow* w = lookup();
        if (!w) return false;
        gtk_widget_hide(GTK_WIDGET(w));
        return true;
    };
    h.focus = [lookup, &app]() {
        GtkWindow* w = lookup();
        if (!w) return false;
        if (!app.pending_activation_token.empty()) {
            // The launch that asked for us handed over its startup token: the
            // window manager lets a window that carries it come forward.
            gtk_window_set_startup_id(w, app.pending_activation_token.c_str());
            app.pending_activation_token.clear();
        }
        gtk_window_present_with_time(w, x_server_time(w));
        return true;
    };
    h.is_visible = [lookup]() -> std::optional<bool> {
        GtkWindow* w = lookup();
        if (!w) return std::nullopt;
        return gtk_widget_get_visible(GTK_WIDGET(w));
    };
    h.is_focused = [lookup]() -> std::optional<bool> {
        GtkWindow* w = lookup();
        if (!w) return std::nullopt;
        return gtk_window_is_active(w) != FALSE;
    };
    h.navigate = [label](const std::string& uri) {
        WebKitWebView* v = find_webview(label);
        if (!v) return false;
        webkit_web_view_load_uri(v, uri.c_str());
        return true;
    };
    h.evaluate_script = [label](const std::string& script) {
        WebKitWebView* v = find_webview(label);
        if (!v) return false;
        webkit_web_view_evaluate_javascript(v, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return true;
    };
    return h;
}

}  // namespace

void add_window_created_hook(WindowCreatedHook hook) { created_hooks().push_back(std::move(hook)); }

GtkWindow* find_gtk_window(std::string_view label) {
    auto it = windows().find(label);
    return it == windows().end() ? nullptr : it->second.window;
}

WebKitWebView* find_webview(std::string_view label) {
    auto it = windows().find(label);
    return it == windows().end() ? nullptr : it->second.view;
}

void install_host(App& app) {
    app.find_window = [&app](std::string_view label) -> std::optional<WindowHandle> {
        if (!find_gtk_window(label)) return std::nullopt;
        return make_handle(app, std::string(label));
    };
}

// Registered by create_main_window; lives here so the table stays private.
void register_window(App& app, const std::string& label, GtkWindow* window, WebKitWebView* view) {
    windows()[label] = {window, view};
    for (auto& hook : created_hooks()) hook(app, label, window);
}

}  // namespace olvary::linux_host
