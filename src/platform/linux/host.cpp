#include "platform/linux/host.hpp"

#include <gdk/gdkx.h>

#include <map>
#include <vector>

namespace olvary::platform {

namespace {

struct HostWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Navigations asked for before the first page has committed wait for it,
    // so that the start page is really requested before a deep link replaces it.
    bool first_page_committed = false;
    std::string pending_navigation;
};

std::map<std::string, HostWindow, std::less<>>& windows() {
    static std::map<std::string, HostWindow, std::less<>> table;
    return table;
}

std::vector<WindowCreatedHook>& created_hooks() {
    static std::vector<WindowCreatedHook> hooks;
    return hooks;
}

std::vector<LoadRequestedHook>& load_hooks() {
    static std::vector<LoadRequestedHook> hooks;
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
        // A minimised window is shown to nobody, though GTK still calls it
        // visible; its focus may be reported lost only later.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return false;
        return gtk_widget_get_visible(GTK_WIDGET(w));
    };
    h.is_focused = [lookup]() -> std::optional<bool> {
        GtkWindow* w = lookup();
        if (!w) return std::nullopt;
        return gtk_window_is_active(w) != FALSE;
    };
    h.navigate = [label](const std::string& uri) {
        auto it = windows().find(label);
        if (it == windows().end() || !it->second.view) return false;
        if (!it->second.first_page_committed) {
            it->second.pending_navigation = uri;
            return true;
        }
        load_in_view(it->second.view, uri);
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

void add_load_requested_hook(LoadRequestedHook hook) { load_hooks().push_back(std::move(hook)); }

void load_in_view(WebKitWebView* view, const std::string& uri) {
    for (auto& hook : load_hooks()) hook(view, uri);
    webkit_web_view_load_uri(view, uri.c_str());
}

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

namespace {

void first_page_settled(WebKitWebView* view) {
    for (auto& [label, w] : windows()) {
        if (w.view != view || w.first_page_committed) continue;
        w.first_page_committed = true;
        if (!w.pending_navigation.empty()) {
            std::string uri = std::move(w.pending_navigation);
            w.pending_navigation.clear();
            load_in_view(view, uri);
        }
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) first_page_settled(view);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
    first_page_settled(view);
    return FALSE;
}

}  // namespace

void register_window(App& app, const std::string& label, GtkWindow* window, WebKitWebView* view) {
    windows()[label] = {window, view};
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    for (auto& hook : created_hooks()) hook(app, label, window);
}

}  // namespace olvary::platform
