/*
 * Keeps each GTK window's geometry in a shared state::WindowStateStore: a window's saved plan is
 * applied as it is tracked, then its map, window-state, configure, hide and delete events go to
 * the store, whose timer requests this file carries out with GLib timeouts. Every position and
 * size crossing to the store is in device pixels, logical GTK values multiplied by the scale
 * factor and divided back when applied. The facility makes the store at init, tracks each created
 * window, and at exit captures each open window before writing the file.
 */
#include "platform/linux/window_geometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/host.hpp"

namespace olvary::platform {

namespace {

// Key under which a window carries its Watch; the destroy notify frees the Watch with the window.
constexpr const char* kWatchKey = "olvary-window-state";

// Per window: the timers the store asks for. The window owns it.
struct Watch {
    // Shared with the facility and every other tracked window.
    std::shared_ptr<state::WindowStateStore> store;
    std::string label;
    GtkWindow* window = nullptr;
    // GLib source ids, 0 when no timer is pending.
    guint settle_source = 0;
    guint report_source = 0;
};

// Null for a window that track_window never saw.
Watch* watch_of(GtkWindow* window) { return static_cast<Watch*>(g_object_get_data(G_OBJECT(window), kWatchKey)); }

// The GdkWindow's factor once realized, else the widget's; never below 1, so the divisions
// elsewhere cannot divide by zero.
int scale_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    int s = gdk ? gdk_window_get_scale_factor(gdk) : gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return std::max(1, s);
}

std::vector<state::MonitorBounds> monitors_of(GtkWindow* window) {
    std::vector<state::MonitorBounds> out;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!display) return out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        if (!m) continue;
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        int sc = std::max(1, gdk_monitor_get_scale_factor(m));
        // Device pixels, as in the snapshots: a monitor at logical (1920, 0), 1280x800 with scale
        // 2 becomes (3840, 0), 2560x1600. Negative sizes clamp to 0.
        out.push_back({r.x * sc, r.y * sc, std::uint32_t(std::max(0, r.width * sc)),
                       std::uint32_t(std::max(0, r.height * sc))});
    }
    return out;
}

// Only the fields the plan holds are applied: decoration, move and resize first, then maximize and
// fullscreen, and showing last.
void apply(GtkWindow* window, const state::RestorePlan& plan) {
    const int sc = scale_of(window);
    if (plan.decorated) gtk_window_set_decorated(window, *plan.decorated);
    if (plan.position) gtk_window_move(window, plan.position->x / sc, plan.position->y / sc);
    if (plan.size) {
        // GTK refuses zero; the minimum-size hints raise tiny sizes anyway.
        int w = std::max(1, int(std::min<std::uint32_t>(plan.size->width / sc, G_MAXINT)));
        int h = std::max(1, int(std::min<std::uint32_t>(plan.size->height / sc, G_MAXINT)));
        gtk_window_resize(window, w, h);
    }
    if (plan.maximize) gtk_window_maximize(window);
    if (plan.fullscreen) {
        if (*plan.fullscreen)
            gtk_window_fullscreen(window);
        else
            gtk_window_unfullscreen(window);
    }
    if (plan.show_and_focus) {
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present(window);
    }
}

gboolean on_settle_timer(gpointer data);
gboolean on_report_timer(gpointer data);

// Replacing a pending timer pushes its deadline back, so a burst of events gives one firing after
// the last.
void restart(guint& source, std::chrono::milliseconds delay, GSourceFunc fn, Watch* w) {
    if (source) g_source_remove(source);
    source = g_timeout_add(guint(delay.count()), fn, w);
}

void stop(guint& source) {
    if (source) g_source_remove(source);
    source = 0;
}

void obey(Watch* w, state::TimerRequest request) {
    switch (request) {
    case state::TimerRequest::None:
        break;
    case state::TimerRequest::RestartSettle:
        restart(w->settle_source, state::kSettleDelay, on_settle_timer, w);
        break;
    case state::TimerRequest::RestartReport:
        restart(w->report_source, state::kReportDelay, on_report_timer, w);
        break;
    }
}

// The field is zeroed first because returning G_SOURCE_REMOVE ends the source.
gboolean on_settle_timer(gpointer data) {
    auto* w = static_cast<Watch*>(data);
    w->settle_source = 0;
    state::on_settle_due(*w->store, w->label, geometry_snapshot(w->window));
    return G_SOURCE_REMOVE;
}

gboolean on_report_timer(gpointer data) {
    auto* w = static_cast<Watch*>(data);
    w->report_source = 0;
    state::on_report_due(*w->store, w->label, geometry_snapshot(w->window));
    return G_SOURCE_REMOVE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    obey(w, state::on_mapped(*w->store, w->label));
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    const GdkWindowState st = event->new_window_state;
    // On screen means mapped and not withdrawn.
    const bool on_screen = gtk_widget_get_mapped(GTK_WIDGET(w->window)) && !(st & GDK_WINDOW_STATE_WITHDRAWN);
    obey(w, state::on_state_changed(*w->store, w->label, (st & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                    (st & GDK_WINDOW_STATE_FULLSCREEN) != 0, on_screen));
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    obey(w, state::on_configured(*w->store, w->label, gtk_widget_get_mapped(GTK_WIDGET(w->window))));
    return FALSE;
}

// The pending report is stopped because the store gets a full snapshot now.
void close_requested(Watch* w) {
    stop(w->report_source);
    state::on_close_requested(*w->store, w->label, geometry_snapshot(w->window));
}

// The close rule's handler (hide to the tray, or quit) is connected after
// every other: this one runs first whatever the order of connection, and
// sees the window as the user left it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    close_requested(static_cast<Watch*>(data));
    return FALSE;
}

// GTK keeps a move asked for while the window is unmapped and hands it to
// the window manager as the user's placement when it maps the window again.
void on_hide(GtkWidget*, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    // The store gives a position only when it wants the hidden window placed there when it maps
    // again.
    if (auto at = state::on_hidden(*w->store, w->label)) {
        const int sc = scale_of(w->window);
        gtk_window_move(w->window, at->x / sc, at->y / sc);
    }
}

void track_window(const std::shared_ptr<state::WindowStateStore>& store, const std::string& label, GtkWindow* window) {
    // The destroy notify stops both timers before deleting, so no timer runs with a freed Watch.
    auto* w = new Watch{store, label, window};
    g_object_set_data_full(G_OBJECT(window), kWatchKey, w, [](gpointer p) {
        auto* watch = static_cast<Watch*>(p);
        stop(watch->settle_source);
        stop(watch->report_source);
        delete watch;
    });
    // The plan is applied before any handler is connected, so the events it causes are not
    // reported back to the store.
    apply(window, state::restore_geometry(*store, label, geometry_snapshot(window), monitors_of(window)));
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), w);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), w);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(window, "hide", G_CALLBACK(on_hide), w);
}

}  // namespace

state::GeometrySnapshot geometry_snapshot(GtkWindow* window) {
    state::GeometrySnapshot s;
    const int sc = scale_of(window);
    // With the default north-west gravity this is the top-left corner of the
    // window manager's frame, the same point gtk_window_move places.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    s.position = {x * sc, y * sc};
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    // Logical 800x600 at scale 2 gives 1600x1200; negative values clamp to 0.
    s.size = {std::uint32_t(std::max(0, width * sc)), std::uint32_t(std::max(0, height * sc))};
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // An unrealized window reads as state 0: not maximized, minimized or fullscreen.
    const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    s.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    s.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    s.decorated = gtk_window_get_decorated(window) != FALSE;
    s.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
    // False until the window is realized, whatever the mapped flag says.
    s.on_screen = gdk && gtk_widget_get_mapped(GTK_WIDGET(window));
    return s;
}

Facility window_state_facility() {
    Facility f;
    f.name = "window-state";
    f.init = [](App& app) -> Status {
        auto store = std::make_shared<state::WindowStateStore>();
        store->aspects = state::kStoreAspects;
        // The directory comes from environment variables read through the given lookup.
        store->directory = state::default_state_directory([](const char* name) { return std::getenv(name); });
        state::load_geometry_file(*store);
        app.window_state = store;
        add_window_created_hook(app, [store](App&, const std::string& label, GtkWindow* window) {
            track_window(store, label, window);
        });
        return {};
    };
    f.on_event = [](App& app, RunEvent event) {
        // Only the Exit event is handled, and only once a store exists.
        if (event != RunEvent::Exit || !app.window_state) return;
        auto& store = *app.window_state;
        // Without a display the windows can only give wrong answers: the
        // table is written as the last reports left it.
        const bool display_lost = app.host && app.host->display_lost;
        // Every window still there is captured as it is now, changes still
        // waiting to be reported first.
        if (!display_lost)
            for (const auto& [label, record] : store.records)
                if (GtkWindow* window = find_gtk_window(app, label)) {
                    // A tracked window goes through close_requested so its pending report is
                    // dropped; an untracked one is captured directly.
                    if (Watch* w = watch_of(window))
                        close_requested(w);
                    else
                        state::on_close_requested(store, label, geometry_snapshot(window));
                }
        // Nothing to tell anyone at exit; the previous file stays on failure.
        (void)state::save_geometry_file(store);
    };
    return f;
}

}  // namespace olvary::platform
