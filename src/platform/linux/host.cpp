/*
 * Keeps the app's windows in a host registry keyed by label, and tags each view with the host so
 * its signals can find their window again. make_handle gives the app a WindowHandle whose
 * callbacks look the window up by label on every call, so a handle that outlives its window just
 * returns false or nothing. A navigation asked for before the first page committed or failed waits
 * in pending_navigation and runs once that happens. Per-window hooks run before each load and
 * whenever the page is about to be used. A question put to the page ends with its boolean answer
 * or, if the time bound passes first, with NoAnswer.
 */
#include "platform/linux/host.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/page_bridge.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kHostKey = "olvary-host";

// A linear search of the host's windows for the one showing the view; null for a view that
// register_window never tagged.
HostWindow* window_of_view(WebKitWebView* view) {
    auto* host = static_cast<Host*>(g_object_get_data(G_OBJECT(view), kHostKey));
    if (!host) return nullptr;
    for (auto& [label, w] : host->windows)
        if (w.view == view) return &w;
    return nullptr;
}

HostWindow* window_of(const App& app, std::string_view label) {
    if (!app.host) return nullptr;
    auto it = app.host->windows.find(label);
    return it == app.host->windows.end() ? nullptr : &it->second;
}

// X11 windows use the server's current time, so the window manager sees a fresh timestamp; other
// backends use GDK_CURRENT_TIME.
guint32 x_server_time(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
    return GDK_CURRENT_TIME;
}

// A window on another workspace is brought over to the user's current one
// first: activating it there would only switch workspaces or, with openbox,
// mark it as demanding attention while the keys go to another program.
void move_to_current_workspace(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // Runs only for mapped X11 windows on a window manager that supports _NET_WM_DESKTOP.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
    GdkScreen* screen = gdk_window_get_screen(gdk);
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_DESKTOP"))) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // Read both straight from the server: GDK's cached values lag behind a
    // workspace switch the window manager has just made.
    auto cardinal = [xdisplay, display](Window xwindow, const char* name) -> std::optional<unsigned long> {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The error trap keeps an X error, such as one from a vanished window, from ending the
        // program; the lookup then just yields nothing.
        gdk_x11_display_error_trap_push(display);
        int status = XGetWindowProperty(xdisplay, xwindow, gdk_x11_get_xatom_by_name_for_display(display, name), 0, 1,
                                        False, XA_CARDINAL, &type, &format, &count, &after, &data);
        gdk_x11_display_error_trap_pop_ignored(display);
        std::optional<unsigned long> value;
        // Only a single 32-bit CARDINAL is accepted; Xlib hands 32-bit properties back as longs,
        // which is why the data is read as unsigned long.
        if (status == Success && type == XA_CARDINAL && format == 32 && count == 1 && data)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    };
    auto current = cardinal(GDK_ROOT_WINDOW(), "_NET_CURRENT_DESKTOP");
    auto own = cardinal(GDK_WINDOW_XID(gdk), "_NET_WM_DESKTOP");
    // workspace_to_move_to decides, from the window's workspace and the current one (either
    // possibly unknown), whether to move the window and where.
    if (auto target = window::workspace_to_move_to(own, current))
        gdk_x11_window_move_to_desktop(gdk, static_cast<guint32>(*target));
}

void evaluate(WebKitWebView* view, const std::string& script) {
    // Fire and forget: there is no cancellable and no callback, so the result is dropped.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// A question put to the page: answered once, by the page or by the timer,
// whichever comes first; the other finds it answered.
struct PageQuestion {
    std::function<void(PageAnswer)> done;
    guint timer = 0;
    bool answered = false;

    // Marks the question answered first, then removes the timer, which frees the timer's copy of
    // the shared pointer, then calls done; done is moved out so its captures are released with
    // this call.
    void answer(PageAnswer a) {
        if (answered) return;
        answered = true;
        if (timer) g_source_remove(timer);
        timer = 0;
        auto finish = std::move(done);
        finish(a);
    }
};

void on_page_answer(GObject* view, GAsyncResult* result, gpointer data) {
    // Owns and frees the callback's copy of the shared pointer. A script error or any value other
    // than boolean true counts as NotTrue, and an answer arriving after the timeout finds the
    // question answered and is dropped.
    std::unique_ptr<std::shared_ptr<PageQuestion>> question(static_cast<std::shared_ptr<PageQuestion>*>(data));
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const bool is_true = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    (*question)->answer(is_true ? PageAnswer::IsTrue : PageAnswer::NotTrue);
}

gboolean on_page_silent(gpointer data) {
    auto& question = *static_cast<std::shared_ptr<PageQuestion>*>(data);
    // Zeroed first so answer does not remove the source that is now dispatching; returning REMOVE
    // ends it, and delete_question then frees the timer's copy.
    question->timer = 0;
    question->answer(PageAnswer::NoAnswer);
    return G_SOURCE_REMOVE;
}

void delete_question(gpointer data) { delete static_cast<std::shared_ptr<PageQuestion>*>(data); }

// In the page's own world of the top-level document: the main frame only.
void ask_in_page(WebKitWebView* view, const std::string& script, std::chrono::milliseconds bound,
                 std::function<void(PageAnswer)> done) {
    // Two heap copies of one shared pointer, one for the timer and one for the script's callback,
    // keep the question alive until both have run or been removed.
    auto question = std::make_shared<PageQuestion>();
    question->done = std::move(done);
    question->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(bound.count()), on_page_silent,
                                         new std::shared_ptr<PageQuestion>(question), delete_question);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_page_answer, new std::shared_ptr<PageQuestion>(question));
}

// Captures app by reference and label by value; each callback finds its window again, so none
// keeps a pointer to a window that may be gone.
WindowHandle make_handle(App& app, const std::string& label) {
    WindowHandle h;
    h.label = label;
    auto lookup = [&app, label]() { return find_gtk_window(app, label); };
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
    h.focus = [lookup](const std::string& activation_token) {
        GtkWindow* w = lookup();
        if (!w) return false;
        // The launch that asked for us handed over its startup token: the
        // window manager lets a window that carries it come forward.
        if (!activation_token.empty()) gtk_window_set_startup_id(w, activation_token.c_str());
        move_to_current_workspace(w);
        gtk_window_present_with_time(w, x_server_time(w));
        return true;
    };
    h.is_visible = [lookup]() -> std::optional<bool> {
        GtkWindow* w = lookup();
        if (!w) return std::nullopt;
        // A minimised window is shown to nobody, though GTK still calls it
        // visible; its focus may be reported lost only later.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // The iconified state is read from the GDK window.
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return false;
        return gtk_widget_get_visible(GTK_WIDGET(w));
    };
    h.is_focused = [lookup]() -> std::optional<bool> {
        GtkWindow* w = lookup();
        if (!w) return std::nullopt;
        return gtk_window_is_active(w) != FALSE;
    };
    h.navigate = [&app, label](const std::string& uri) {
        HostWindow* w = window_of(app, label);
        if (!w || !w->view) return false;
        // Before the first page has committed or failed, only the newest URI is kept, and
        // first_page_settled loads it.
        if (!w->first_page_committed) {
            w->pending_navigation = uri;
            return true;
        }
        load_in_view(w->view, uri);
        return true;
    };
    h.evaluate_script = [&app, label](const std::string& script) {
        HostWindow* w = window_of(app, label);
        if (!w || !w->view) return false;
        WebKitWebView* view = w->view;
        page_in_use(view, false);
        // The hooks may have replaced the page: look the window up again.
        w = window_of(app, label);
        if (!w) return false;
        // Runs whatever scripts.ask hands back; when it hands back nothing, nothing is evaluated
        // here, and the call still reports success.
        if (auto now = w->scripts.ask(script)) evaluate(view, *now);
        return true;
    };
    h.tell_web_app = [&app, label](const std::string& event, const std::string& detail) {
        WebKitWebView* v = find_webview(app, label);
        return v && tell_web_app(v, event, detail);
    };
    h.settled_page = [&app, label]() -> std::optional<std::string> {
        HostWindow* w = window_of(app, label);
        // Before the first page, while a page loads, and after its process
        // went until the next page has loaded, there is no page to ask.
        if (!w || !w->view || !w->first_page_committed || !w->scripts.ready()) return std::nullopt;
        if (webkit_web_view_is_loading(w->view) || !webkit_web_view_get_is_web_process_responsive(w->view))
            return std::nullopt;
        const char* uri = webkit_web_view_get_uri(w->view);
        if (!uri) return std::nullopt;
        return std::string(uri);
    };
    h.ask_page = [&app, label](const std::string& script, std::chrono::milliseconds bound,
                               std::function<void(PageAnswer)> done) {
        HostWindow* w = window_of(app, label);
        if (!w || !w->view) return false;
        WebKitWebView* view = w->view;
        // A page that stopped answering is ended here; the caller then
        // navigates, which is the load that follows.
        page_in_use(view, true);
        w = window_of(app, label);
        // The page is not asked while it loads or before its scripts are ready; the caller then
        // gets false, and done is never called.
        if (!w || !w->scripts.ready() || webkit_web_view_is_loading(view)) return false;
        ask_in_page(view, script, bound, std::move(done));
        return true;
    };
    return h;
}

}  // namespace

void add_window_created_hook(App& app, WindowCreatedHook hook) {
    if (app.host) app.host->created_hooks.push_back(std::move(hook));
}

void add_load_requested_hook(WebKitWebView* view, LoadRequestedHook hook) {
    if (HostWindow* w = window_of_view(view)) w->load_hooks.push_back(std::move(hook));
}

void add_page_use_hook(WebKitWebView* view, PageUseHook hook) {
    if (HostWindow* w = window_of_view(view)) w->use_hooks.push_back(std::move(hook));
}

void page_in_use(WebKitWebView* view, bool load_follows) {
    // Runs every use hook of the view's window in the order they were added; load_follows tells
    // them whether a load comes next.
    if (HostWindow* w = window_of_view(view))
        for (auto& hook : w->use_hooks) hook(view, load_follows);
}

void load_in_view(WebKitWebView* view, const std::string& uri) {
    // Use hooks run first, then the load hooks with the URI, and only then does WebKit load it.
    page_in_use(view, true);
    if (HostWindow* w = window_of_view(view))
        for (auto& hook : w->load_hooks) hook(view, uri);
    webkit_web_view_load_uri(view, uri.c_str());
}

GtkWindow* find_gtk_window(const App& app, std::string_view label) {
    HostWindow* w = window_of(app, label);
    return w ? w->window : nullptr;
}

WebKitWebView* find_webview(const App& app, std::string_view label) {
    HostWindow* w = window_of(app, label);
    return w ? w->view : nullptr;
}

void install_host(App& app) {
    app.find_window = [&app](std::string_view label) -> std::optional<WindowHandle> {
        // A handle is made only for a label whose window exists at the time of the call.
        if (!find_gtk_window(app, label)) return std::nullopt;
        return make_handle(app, std::string(label));
    };
}

namespace {

void first_page_settled(WebKitWebView* view) {
    HostWindow* w = window_of_view(view);
    // Runs once per window: the first commit, finished load or failed load marks the page settled
    // and starts any navigation that waited for it.
    if (!w || w->first_page_committed) return;
    w->first_page_committed = true;
    if (!w->pending_navigation.empty()) {
        std::string uri = std::move(w->pending_navigation);
        // Cleared after the move, because a moved-from string need not be empty.
        w->pending_navigation.clear();
        load_in_view(view, uri);
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // A failed load reaches the same step through note_load_failed.
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) first_page_settled(view);
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Each finished load runs the scripts that page_loaded hands back.
    if (HostWindow* w = window_of_view(view))
        for (const std::string& script : w->scripts.page_loaded()) evaluate(view, script);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    // Tells the window's scripts that the page's process has ended.
    if (HostWindow* w = window_of_view(view)) w->scripts.page_lost();
}

}  // namespace

void note_load_failed(WebKitWebView* view) { first_page_settled(view); }

void register_window(App& app, const std::string& label, GtkWindow* window, WebKitWebView* view) {
    // Without a host nothing is registered or connected. A label already in use is replaced by the
    // new window, the view is tagged with the host so window_of_view can find it, and every
    // created hook runs for the window in order.
    if (!app.host) return;
    app.host->windows[label] = HostWindow{window, view};
    g_object_set_data(G_OBJECT(view), kHostKey, app.host);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    for (auto& hook : app.host->created_hooks) hook(app, label, window);
}

}  // namespace olvary::platform
