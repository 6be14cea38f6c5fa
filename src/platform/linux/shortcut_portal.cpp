/*
 * Binds the quick-add shortcut through the GlobalShortcuts portal as a chain of asynchronous D-Bus
 * calls on one PortalClient: read the interface's version property, create a session, bind the
 * shortcut in it, then follow its signals. Each Request-style call subscribes to the Response
 * signal at the path it expects before calling, and holds a continuation and a timeout; at most
 * one is in flight. Before the binding succeeds any error ends in fail and on_failed; after it, a
 * closed session or a vanished portal ends in lose and on_lost. A session-bus watch marks the
 * client defunct when the bus closes and starts a fresh client when the portal appears on the next
 * bus.
 */
#include "platform/linux/shortcut_portal.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/translate.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/shortcut.hpp"
#include "platform/linux/tray.hpp"
#include "tray/portal_shortcut.hpp"
#include "window/main_window.hpp"

// Xlib last: it defines macros (Status, None, ...) that clash with our names.
#include <gdk/gdkx.h>
#undef Status

namespace olvary::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// A portal that is started on demand, or a desktop that asks the user about
// the shortcut in a dialog, may take a while; one that never answers must
// not leave the program without any shortcut.
constexpr int kCallTimeoutMs = 25000;
// Seconds from a Request call to its Response before the binding is given up; a dialog asking the
// user counts against it.
constexpr guint kResponseTimeoutS = 30;

using Continuation = std::function<void(guint32 response, GVariant* results)>;

// All state of one binding attempt on one bus; GLib callbacks get a pointer to it, and no client
// is deleted, so late callbacks check defunct instead.
struct PortalClient {
    App* app = nullptr;
    PortalCallbacks callbacks;
    GDBusConnection* bus = nullptr;
    std::string sender;  // the unique name as it appears in request paths
    std::string session;
    // bound, failed and lost each flip once from false and guard the callbacks: fail acts only
    // before bound, lose only after it.
    bool bound = false;
    bool failed = false;
    bool lost = false;
    // Its session bus closed: the client is let go, answers still on their
    // way find it inert.
    bool defunct = false;
    guint portal_watch = 0;
    // Fed to tray::pair_portal_signal; when that yields no state, nothing is delivered.
    tray::PortalKeyState key;
    std::vector<guint> signal_subscriptions;
    unsigned next_token = 0;

    // The one request in flight.
    std::string request_path;
    guint response_subscription = 0;
    guint response_timeout = 0;
    Continuation continuation;
    std::string request_what;
};

// The binding of the current session bus; one made on a bus that closed is
// kept, inert, until the process ends (calls on their way still name it).
PortalClient* g_client = nullptr;

// Moves the remote error name out of the message into trailing parentheses, so a reply error reads
// as its text followed by, for example, (org.freedesktop.DBus.Error.ServiceUnknown).
std::string error_text(GError* error) {
    if (!error) return "unknown error";
    gchar* remote = g_dbus_error_get_remote_error(error);
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    if (remote) {
        text += " (" + std::string(remote) + ")";
        g_free(remote);
    }
    return text;
}

// Does nothing once the bus is gone, so let_go runs it before dropping the bus. The continuation
// is left alone: on_response moves it out first.
void end_request(PortalClient& c) {
    if (!c.bus) return;
    if (c.response_subscription) g_dbus_connection_signal_unsubscribe(c.bus, c.response_subscription);
    if (c.response_timeout) g_source_remove(c.response_timeout);
    c.response_subscription = 0;
    c.response_timeout = 0;
    c.request_path.clear();
}

// Fire and forget: no reply handler, and no auto-start, so a portal that is gone is not started
// just to be told to close.
void close_object(PortalClient& c, const std::string& path, const char* interface) {
    if (path.empty() || !c.bus) return;
    g_dbus_connection_call(c.bus, kPortalName, path.c_str(), interface, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

// Closes the pending request and the session on the portal side and drops every signal
// subscription before reporting; the flags make a timeout and a late error report only once.
void fail(PortalClient& c, const std::string& why) {
    if (c.failed || c.bound || c.defunct) return;
    c.failed = true;
    if (!c.request_path.empty()) close_object(c, c.request_path, kRequestInterface);
    end_request(c);
    close_object(c, c.session, kSessionInterface);
    for (guint id : c.signal_subscriptions) g_dbus_connection_signal_unsubscribe(c.bus, id);
    c.signal_subscriptions.clear();
    if (c.callbacks.on_failed) c.callbacks.on_failed(why);
}

// Unlike fail, the session is not closed: the portal has closed it or is gone.
void lose(PortalClient& c, const std::string& why) {
    if (!c.bound || c.lost || c.defunct) return;
    c.lost = true;
    for (guint id : c.signal_subscriptions) g_dbus_connection_signal_unsubscribe(c.bus, id);
    c.signal_subscriptions.clear();
    if (c.portal_watch) g_bus_unwatch_name(c.portal_watch);
    c.portal_watch = 0;
    if (c.callbacks.on_lost) c.callbacks.on_lost(why);
}

// 1 is the portal's cancel; any other code, such as 2, reads as "refused (response 2)".
std::string response_text(guint32 response) {
    if (response == 1) return "cancelled (response 1)";
    return "refused (response " + std::to_string(response) + ")";
}

// The continuation is moved out before end_request and run after it, so one that starts the next
// request installs its own subscription, timer and continuation without this call clearing them;
// results are released only after it returns.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* c = static_cast<PortalClient*>(data);
    if (c->defunct) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    Continuation next = std::move(c->continuation);
    end_request(*c);
    if (next) next(response, results);
    g_variant_unref(results);
}

// Drops any earlier subscription first, so at most one Response subscription exists.
void listen_for_response(PortalClient& c, const std::string& path) {
    if (c.response_subscription) g_dbus_connection_signal_unsubscribe(c.bus, c.response_subscription);
    c.request_path = path;
    c.response_subscription =
        g_dbus_connection_signal_subscribe(c.bus, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_response, &c, nullptr);
}

void on_request_started(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<PortalClient*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (c->defunct) {
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
        return;
    }
    if (!reply) {
        std::string why = "couldn't " + c->request_what + ": " + error_text(error);
        g_error_free(error);
        fail(*c, why);
        return;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // A portal older than the handle_token convention names its own path.
    if (c->response_subscription && handle && c->request_path != handle) listen_for_response(*c, handle);
    g_variant_unref(reply);
}

std::string next_token(PortalClient& c) { return "olvary" + std::to_string(++c.next_token); }

// Calls a portal method that answers through a Request object's Response
// signal; subscribes before calling so that no answer is missed.
void request(PortalClient& c, const char* method, GVariant* parameters, const std::string& token,
             std::string what, Continuation next) {
    // The path the portal uses when it honours handle_token: with sender 1_42 and token olvary1 it
    // is /org/freedesktop/portal/desktop/request/1_42/olvary1.
    listen_for_response(c, std::string(kPortalPath) + "/request/" + c.sender + "/" + token);
    c.continuation = std::move(next);
    c.request_what = std::move(what);
    // end_request removes this timer when a Response arrives, and fail does so too.
    c.response_timeout = g_timeout_add_seconds(
        kResponseTimeoutS,
        [](gpointer data) -> gboolean {
            auto* client = static_cast<PortalClient*>(data);
            client->response_timeout = 0;
            if (client->defunct) return G_SOURCE_REMOVE;
            fail(*client, "no answer to " + client->request_what + " within " + std::to_string(kResponseTimeoutS) +
                              " s");
            return G_SOURCE_REMOVE;
        },
        &c);
    g_dbus_connection_call(c.bus, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_request_started,
                           &c);
}

// The trigger text of the quick-add entry of an a(sa{sv}) shortcut list.
std::optional<std::string> quick_add_trigger(GVariant* shortcuts) {
    // nullopt when the list is missing, has another type or lacks the quick-add entry; an entry
    // without trigger_description gives empty text. The first match wins, but the loop runs on to
    // release every props value.
    if (!shortcuts || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) return std::nullopt;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    std::optional<std::string> found;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        if (!found && id == tray::kQuickAddShortcutId) {
            const gchar* trigger = nullptr;
            found = g_variant_lookup(props, "trigger_description", "&s", &trigger) ? std::string(trigger) : "";
        }
        g_variant_unref(props);
    }
    return found;
}

// Subscribed from session creation on, but ignored until bound, and for other sessions or shortcut
// ids.
void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer data) {
    auto* c = static_cast<PortalClient*>(data);
    if (!c->bound || c->defunct) return;
    const std::string name = signal;
    if (name == "ShortcutsChanged") {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        const gchar* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        std::optional<std::string> trigger;
        // A change for another session leaves trigger empty and reports nothing.
        if (c->session == session) trigger = quick_add_trigger(shortcuts);
        g_variant_unref(shortcuts);
        if (trigger && c->callbacks.on_trigger) c->callbacks.on_trigger(*trigger);
        return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
    if (c->session != session || id != tray::kQuickAddShortcutId) return;
    const auto kind = name == "Activated" ? tray::PortalSignal::Activated : tray::PortalSignal::Deactivated;
    if (auto state = tray::pair_portal_signal(c->key, kind))
        deliver_shortcut_event(*c->app, tray::kQuickAddShortcut, *state);
}

// The main window as the portal's "parent_window" for a dialog it may show.
std::string parent_window(const App& app) {
    // Format x11:<hex XID>: a window with XID 0x3a00007 gives x11:3a00007. Empty text, meaning no
    // parent, when the main window is missing or not an X11 window.
    GtkWindow* window = find_gtk_window(app, window::kMainWindowLabel);
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return "";
    // Room for x11:, sixteen hex digits and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(GDK_WINDOW_XID(gdk)));
    return text;
}

// The shortcut lives as long as the session and the portal that holds it.
void watch_binding(PortalClient& c) {
    c.signal_subscriptions.push_back(g_dbus_connection_signal_subscribe(
        c.bus, kPortalName, kSessionInterface, "Closed", c.session.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            lose(*static_cast<PortalClient*>(data), "the portal closed the session");
        },
        &c, nullptr));
    // Only the vanished handler is given: the portal is on the bus already, having answered.
    c.portal_watch = g_bus_watch_name_on_connection(
        c.bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
            lose(*static_cast<PortalClient*>(data), "the portal left the session bus");
        },
        &c, nullptr);
}

// Sends BindShortcuts with the session, a one-entry list for quick-add with its translated
// description and preferred trigger, the parent window and a fresh handle token.
void bind_shortcut(PortalClient& c) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(tr(tray::kQuickAddDescription.data())));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                          g_variant_new_string(tray::quick_add_preferred_trigger().c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", tray::kQuickAddShortcutId.data(), g_variant_builder_end(&props));
    const std::string token = next_token(c);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* parameters = g_variant_new("(o@a(sa{sv})s@a{sv})", c.session.c_str(), g_variant_builder_end(&shortcuts),
                                         parent_window(*c.app).c_str(), g_variant_builder_end(&options));
    // c is captured by reference, which holds since clients are never freed. Success needs
    // response 0 and a quick-add entry in the returned shortcuts; bound is set before
    // watch_binding and on_trigger, so fail can no longer act on this client.
    request(c, "BindShortcuts", parameters, token, "bind the shortcut", [&c](guint32 response, GVariant* results) {
        if (response != 0) {
            fail(c, "binding the shortcut was " + response_text(response));
            return;
        }
        GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        auto trigger = quick_add_trigger(shortcuts);
        if (shortcuts) g_variant_unref(shortcuts);
        if (!trigger) {
            fail(c, "the portal bound no quick-add shortcut");
            return;
        }
        c.bound = true;
        watch_binding(c);
        if (c.callbacks.on_trigger) c.callbacks.on_trigger(*trigger);
    });
}

// Subscribes to the shortcut signals first, on the portal object path, so none sent right after
// binding is missed; on_shortcut_signal drops them until bound.
void create_session(PortalClient& c) {
    for (const char* signal : {"Activated", "Deactivated", "ShortcutsChanged"})
        c.signal_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            c.bus, kPortalName, kShortcutsInterface, signal, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            on_shortcut_signal, &c, nullptr));
    const std::string token = next_token(c);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    request(c, "CreateSession", g_variant_new("(@a{sv})", g_variant_builder_end(&options)), token,
            "create a session", [&c](guint32 response, GVariant* results) {
                if (response != 0) {
                    fail(c, "creating a session was " + response_text(response));
                    return;
                }
                // Documented as an object path, sent as a string by some portals.
                GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
                if (handle && (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)))
                    c.session = g_variant_get_string(handle, nullptr);
                if (handle) g_variant_unref(handle);
                // A handle that is not a valid object path is refused before later calls and
                // signal matches use it as one.
                if (c.session.empty() || !g_variant_is_object_path(c.session.c_str())) {
                    c.session.clear();
                    fail(c, "the portal gave no session");
                    return;
                }
                bind_shortcut(c);
            });
}

// The property's value is not read: any successful reply counts as the interface being there.
void on_version(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<PortalClient*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (c->defunct) {
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
        return;
    }
    if (!reply) {
        std::string why = "no GlobalShortcuts portal: " + error_text(error);
        g_error_free(error);
        fail(*c, why);
        return;
    }
    g_variant_unref(reply);
    create_session(*c);
}

}  // namespace

namespace {

// Asks for the shortcut on `bus` (not null) with a new client.
void start_binding(App& app, PortalCallbacks callbacks, GDBusConnection* bus) {
    // A previous client, defunct after a bus loss, stays allocated; only g_client moves on. The
    // client takes its own reference on the bus.
    g_client = new PortalClient;
    PortalClient& c = *g_client;
    c.app = &app;
    c.callbacks = std::move(callbacks);
    c.bus = G_DBUS_CONNECTION(g_object_ref(bus));
    // The unique name becomes a path element: :1.42 turns into 1_42.
    std::string unique = g_dbus_connection_get_unique_name(c.bus) ? g_dbus_connection_get_unique_name(c.bus) : "";
    if (!unique.empty() && unique.front() == ':') unique.erase(0, 1);
    for (char& ch : unique)
        if (ch == '.') ch = '_';
    c.sender = unique;
    // The version property tells whether the portal offers global shortcuts
    // at all (and starts the portal when it is activatable).
    g_dbus_connection_call(c.bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_version, &c);
}

// The session bus closed under the client: everything it had there goes,
// and a shortcut it held is lost.
void let_go(PortalClient& c) {
    // Whether to report is decided before the flags change: a client that failed, whose loss was
    // already reported, or that was still binding gets no callback here.
    const bool was_bound = c.bound && !c.lost;
    if (c.portal_watch) g_bus_unwatch_name(c.portal_watch);
    c.portal_watch = 0;
    // end_request and the unsubscribes need c.bus, so they run before it is released.
    end_request(c);
    for (guint id : c.signal_subscriptions) g_dbus_connection_signal_unsubscribe(c.bus, id);
    c.signal_subscriptions.clear();
    c.continuation = nullptr;
    // defunct is set before on_lost runs, so nothing the callback triggers can fail or lose this
    // client again.
    c.defunct = true;
    if (c.bus) g_object_unref(c.bus);
    c.bus = nullptr;
    if (was_bound && c.callbacks.on_lost) c.callbacks.on_lost("the session bus closed");
}

}  // namespace

namespace {

// Asking again on a new session bus waits for the portal there (started on
// demand where it is activatable); meanwhile the X11 grab stands in.
struct Rebind {
    App* app = nullptr;
    PortalCallbacks callbacks;
    guint portal_watch = 0;
};
Rebind* g_rebind = nullptr;

}  // namespace

// Only the first call acts. The callbacks are copied into g_rebind so that each client made for a
// later bus gets its own copy.
void bind_quick_add_through_portal(App& app, PortalCallbacks callbacks) {
    if (g_client) return;
    g_rebind = new Rebind{&app, callbacks, 0};
    watch_session_bus({
        [](GDBusConnection* bus) {
            if (g_rebind->portal_watch) g_bus_unwatch_name(g_rebind->portal_watch);
            g_rebind->portal_watch = g_bus_watch_name_on_connection(
                bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                [](GDBusConnection* connection, const gchar*, const gchar*, gpointer) {
                    // appeared may fire while a live client exists; only a missing or defunct
                    // client is replaced.
                    if (!g_client || g_client->defunct) start_binding(*g_rebind->app, g_rebind->callbacks, connection);
                },
                nullptr, nullptr, nullptr);
        },
        [] {
            if (g_rebind->portal_watch) g_bus_unwatch_name(g_rebind->portal_watch);
            g_rebind->portal_watch = 0;
            // The client is let go here; a new one waits for the portal on the next bus.
            if (g_client && !g_client->defunct) let_go(*g_client);
        },
    });
    GDBusConnection* bus = session_bus();
    // This client has no bus; it sets g_client so later calls return early, and the failure is
    // reported from an idle callback.
    if (!bus) {
        g_client = new PortalClient;
        g_client->app = &app;
        g_client->callbacks = std::move(callbacks);
        // Report from the loop, like every other outcome.
        g_idle_add(
            [](gpointer) -> gboolean {
                // failed is set first, as fail would, so the flags match those of a client that
                // failed on the bus.
                g_client->failed = true;
                if (g_client->callbacks.on_failed) g_client->callbacks.on_failed("no session bus");
                return G_SOURCE_REMOVE;
            },
            nullptr);
        return;
    }
    start_binding(app, std::move(callbacks), bus);
}

}  // namespace olvary::platform
