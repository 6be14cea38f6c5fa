#include "platform/linux/window_geometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/host.hpp"

namespace olvary::platform {

namespace ws = window_state;

namespace {

constexpr const char* kTrackedKey = "olvary-window-state";

// How long a window must go without configure or state changes after it is
// mapped before its changes count as the user's. On X11 the effects of a
// restore (and of the window manager's first placement) arrive as events
// after the restore has returned, so the store's restore guard alone would
// let them through and a maximised record would lose its place from before.
constexpr guint kSettleMs = 400;

// Configure events are reported once they pause. A maximise under a
// reparenting window manager arrives as several configure events, some
// with the frame extents of before and after mixed, and the window state
// may change after the new size is seen; reported one by one they would
// push the place from before out of prev_x/prev_y, or record the maximised
// size as the normal one.
constexpr guint kReportMs = 150;

// Per-window bookkeeping, owned by the GtkWindow.
struct Tracked {
    std::shared_ptr<ws::WindowStateStore> store;
    std::string label;
    GtkWindow* window = nullptr;
    // Until the window has been on screen and settled, its geometry is what
    // was last asked for (GTK answers for an unmapped window are guesses),
    // and its configure events are echoes of our own requests.
    bool settling = true;
    guint settle_source = 0;
    guint report_source = 0;
    // Last geometry on screen or last asked for, physical pixels. Answers
    // the store while the window is hidden.
    std::optional<ws::PhysicalPosition> position;
    std::optional<ws::PhysicalSize> size;
    bool maximized = false;
    bool fullscreen = false;
    // Last values reported to the store, to tell moves from resizes.
    std::optional<ws::PhysicalPosition> reported_position;
    std::optional<ws::PhysicalSize> reported_size;
};

Tracked* tracked_of(GtkWindow* window) {
    return static_cast<Tracked*>(g_object_get_data(G_OBJECT(window), kTrackedKey));
}

int scale_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    int s = gdk ? gdk_window_get_scale_factor(gdk) : gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return std::max(1, s);
}

// On screen and past its first settling: GTK's answers are the truth.
bool live(GtkWindow* window) {
    Tracked* t = tracked_of(window);
    return gtk_widget_get_mapped(GTK_WIDGET(window)) && gtk_widget_get_window(GTK_WIDGET(window)) &&
           (!t || !t->settling);
}

GdkWindowState gdk_state(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// With the default north-west gravity this is the top-left corner of the
// window manager's frame, the same point gtk_window_move places.
ws::PhysicalPosition gtk_outer_position(GtkWindow* window) {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    int s = scale_of(window);
    return {x * s, y * s};
}

ws::PhysicalSize gtk_inner_size(GtkWindow* window) {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    int s = scale_of(window);
    return {std::uint32_t(std::max(0, w * s)), std::uint32_t(std::max(0, h * s))};
}

void remember_live_geometry(Tracked* t) {
    t->position = gtk_outer_position(t->window);
    t->size = gtk_inner_size(t->window);
    GdkWindowState st = gdk_state(t->window);
    t->maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    t->fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

gboolean on_settled(gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    t->settle_source = 0;
    if (!gtk_widget_get_mapped(GTK_WIDGET(t->window))) return G_SOURCE_REMOVE;  // hidden again: wait for the next map
    t->settling = false;
    remember_live_geometry(t);
    t->reported_position = t->position;
    t->reported_size = t->size;
    // Where the window manager put a window without a usable record is known
    // only now; a restored record reads back as it was applied.
    ws::refresh_record(*t->store, t->label, window_seam(t->window));
    return G_SOURCE_REMOVE;
}

void restart_settle_timer(Tracked* t) {
    if (t->settle_source) g_source_remove(t->settle_source);
    t->settle_source = g_timeout_add(kSettleMs, on_settled, t);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    if (t->settling) restart_settle_timer(t);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    if (t->settling) {
        if (t->settle_source) restart_settle_timer(t);
        return FALSE;
    }
    // States seen while withdrawn say nothing about how the window looked.
    if (!gtk_widget_get_mapped(GTK_WIDGET(t->window)) || (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN))
        return FALSE;
    t->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    t->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

// Hands the window's current place and size to the store as a move and a
// resize, each only when it changed since the last report.
void report_geometry(Tracked* t) {
    if (t->report_source) {
        g_source_remove(t->report_source);
        t->report_source = 0;
    }
    if (t->settling || !gtk_widget_get_mapped(GTK_WIDGET(t->window))) return;
    ws::PhysicalPosition pos = gtk_outer_position(t->window);
    ws::PhysicalSize size = gtk_inner_size(t->window);
    t->position = pos;
    t->size = size;
    ws::WindowSeam seam = window_seam(t->window);
    if (pos != t->reported_position) {
        t->reported_position = pos;
        ws::on_moved(*t->store, t->label, seam, pos);
    }
    if (size != t->reported_size) {
        t->reported_size = size;
        ws::on_resized(*t->store, t->label, seam, size);
    }
}

gboolean on_report_due(gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    t->report_source = 0;
    report_geometry(t);
    return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    if (t->settling) {
        if (t->settle_source) restart_settle_timer(t);
        return FALSE;
    }
    if (!gtk_widget_get_mapped(GTK_WIDGET(t->window))) return FALSE;
    if (t->report_source) g_source_remove(t->report_source);
    t->report_source = g_timeout_add(kReportMs, on_report_due, t);
    return FALSE;
}

// Connected before the close rule's handler, which hides the window and
// stops the emission: the capture sees the window as the user left it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    if (t->report_source) report_geometry(t);
    ws::on_close_requested(*t->store, t->label, window_seam(t->window));
    return FALSE;
}

void track_window(const std::shared_ptr<ws::WindowStateStore>& store, const std::string& label, GtkWindow* window) {
    auto* t = new Tracked;
    t->store = store;
    t->label = label;
    t->window = window;
    t->settling = true;
    g_object_set_data_full(G_OBJECT(window), kTrackedKey, t, [](gpointer p) {
        auto* tr = static_cast<Tracked*>(p);
        if (tr->settle_source) g_source_remove(tr->settle_source);
        if (tr->report_source) g_source_remove(tr->report_source);
        delete tr;
    });
    ws::restore_geometry(*store, label, window_seam(window));
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), t);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), t);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), t);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), t);
}

}  // namespace

ws::WindowSeam window_seam(GtkWindow* window) {
    ws::WindowSeam s;
    s.inner_size = [window]() -> ws::Result<ws::PhysicalSize> {
        Tracked* t = tracked_of(window);
        if (!live(window) && t && t->size) return *t->size;
        return gtk_inner_size(window);
    };
    s.outer_position = [window]() -> ws::Result<ws::PhysicalPosition> {
        Tracked* t = tracked_of(window);
        if (!live(window) && t && t->position) return *t->position;
        return gtk_outer_position(window);
    };
    s.is_maximized = [window]() -> ws::Result<bool> {
        Tracked* t = tracked_of(window);
        if (!live(window) && t) return t->maximized;
        return (gdk_state(window) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    };
    s.is_minimized = [window]() -> ws::Result<bool> {
        if (!live(window)) return false;  // hidden is not minimised
        return (gdk_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    };
    s.is_decorated = [window]() -> ws::Result<bool> { return gtk_window_get_decorated(window) != FALSE; };
    s.is_fullscreen = [window]() -> ws::Result<bool> {
        Tracked* t = tracked_of(window);
        if (!live(window) && t) return t->fullscreen;
        return (gdk_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    };
    s.is_visible = [window]() -> ws::Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE; };
    s.set_decorations = [window](bool on) -> ws::Status {
        gtk_window_set_decorated(window, on);
        return {};
    };
    s.set_position = [window](ws::PhysicalPosition p) -> ws::Status {
        int sc = scale_of(window);
        gtk_window_move(window, p.x / sc, p.y / sc);
        if (Tracked* t = tracked_of(window)) t->position = p;
        return {};
    };
    s.set_size = [window](ws::PhysicalSize z) -> ws::Status {
        int sc = scale_of(window);
        // GTK refuses zero; the minimum-size hints raise tiny sizes anyway.
        int w = std::max(1, int(std::min<std::uint32_t>(z.width / sc, G_MAXINT)));
        int h = std::max(1, int(std::min<std::uint32_t>(z.height / sc, G_MAXINT)));
        gtk_window_resize(window, w, h);
        if (Tracked* t = tracked_of(window)) t->size = z;
        return {};
    };
    s.maximize = [window]() -> ws::Status {
        gtk_window_maximize(window);
        if (Tracked* t = tracked_of(window)) t->maximized = true;
        return {};
    };
    s.set_fullscreen = [window](bool on) -> ws::Status {
        if (on)
            gtk_window_fullscreen(window);
        else
            gtk_window_unfullscreen(window);
        if (Tracked* t = tracked_of(window)) t->fullscreen = on;
        return {};
    };
    s.show = [window]() -> ws::Status {
        gtk_widget_show(GTK_WIDGET(window));
        return {};
    };
    s.focus = [window]() -> ws::Status {
        gtk_window_present(window);
        return {};
    };
    s.monitors = [window]() -> ws::Result<std::vector<ws::MonitorBounds>> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        if (!display) return std::unexpected(std::string("no display"));
        std::vector<ws::MonitorBounds> out;
        int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            if (!m) continue;
            GdkRectangle r;
            gdk_monitor_get_geometry(m, &r);
            int sc = std::max(1, gdk_monitor_get_scale_factor(m));
            out.push_back({r.x * sc, r.y * sc, std::uint32_t(std::max(0, r.width * sc)),
                           std::uint32_t(std::max(0, r.height * sc))});
        }
        return out;
    };
    return s;
}

Facility window_state_facility() {
    Facility f;
    f.name = "window-state";
    f.init = [](App& app) -> Status {
        auto store = std::make_shared<ws::WindowStateStore>();
        store->aspects = ws::kStoreAspects;
        store->directory = ws::default_state_directory([](const char* name) { return std::getenv(name); });
        store->find_window = [](std::string_view label) -> std::optional<ws::WindowSeam> {
            GtkWindow* w = find_gtk_window(label);
            if (!w) return std::nullopt;
            return window_seam(w);
        };
        ws::load_geometry_file(*store);
        app.window_state = store;
        add_window_created_hook([store](App&, const std::string& label, GtkWindow* window) {
            track_window(store, label, window);
        });
        return {};
    };
    f.on_event = [](App& app, RunEvent event) {
        if (event != RunEvent::Exit || !app.window_state) return;
        auto store = app.window_state;
        // Changes still waiting to be reported go in first.
        std::vector<std::string> labels;
        {
            std::lock_guard lock(store->table.lock);
            for (const auto& [label, record] : store->table.records) labels.push_back(label);
        }
        for (const auto& label : labels)
            if (GtkWindow* w = find_gtk_window(label))
                if (Tracked* t = tracked_of(w); t && t->report_source) report_geometry(t);
        // Nothing to tell anyone at exit; the previous file stays on failure.
        (void)ws::save_geometry_file(*store);
    };
    return f;
}

}  // namespace olvary::platform
