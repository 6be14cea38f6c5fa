/*
 * Sends desktop notifications over the session bus and routes the service's answers back to the
 * page's callbacks. A request is first marked as in flight, then wrapped in a heap Pending. That
 * Pending asks for the daemon's capabilities and server information at the same time, and
 * whichever reply comes second sends Notify. The Notify reply records the service's id in the one
 * shared Tracker. on_signal reads that same Tracker for ActionInvoked, ActivationToken and
 * NotificationClosed, and a session-bus watcher empties it when the bus is lost. notification_icon
 * settles the icon once per process.
 */
#include "platform/linux/notifications.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "app/assets.hpp"
#include "app/identity.hpp"
#include "platform/files.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/notifications.hpp"

namespace olvary::platform {

namespace {

// Used three ways: as the desktop-entry hint, as the icon-theme name, and as the folder and file
// name of the cached icon.
const std::string kAppId(kIdentifier);
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kIconAsset = "128x128.png";
// A daemon that never reports closed notifications must not make the table
// grow without end: the oldest entries go first.
constexpr std::size_t kMaxTracked = 64;

// Kept only for notifications whose request had an on_action; keyed by the service's id.
struct Tracked {
    NotificationAction on_action;
    // Sent by the service just before the action it belongs to.
    std::string activation_token;
    // The service closes a clicked bubble as dismissed instead of invoking
    // the default action.
    bool click_on_dismiss = false;
    // Set on ActionInvoked, so that a later close as dismissed does not fire "default" a second
    // time.
    bool acted = false;
};

struct Tracker {
    bool subscribed = false;
    bool watching_bus = false;
    // Holds only ids with an action, while order holds every id the service returned, so trimming
    // counts every notification sent.
    std::map<guint32, Tracked> actions;
    std::deque<guint32> order;
    // The page's name for a notification and the service's id for it, for
    // withdrawing it; those still on their way are withdrawn once they have
    // an id.
    std::map<std::string, guint32> by_ref;
    // Page names sent but not yet answered; withdraw_when_shown holds the subset that was
    // withdrawn during that wait.
    std::set<std::string> in_flight;
    std::set<std::string> withdraw_when_shown;
};

// Function-local static: one tracker for the whole process, built on first use.
Tracker& tracker() {
    static Tracker t;
    return t;
}

// Drops an id from all three id-keyed tables; an unknown id changes nothing. The by_ref erase
// scans the whole map.
void forget(guint32 id) {
    Tracker& t = tracker();
    t.actions.erase(id);
    std::erase(t.order, id);
    std::erase_if(t.by_ref, [id](const auto& entry) { return entry.second == id; });
}

// Dispatches on the signal's member name; a signal with parameters of an unexpected type, or for
// an id not in actions, is ignored.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
               gpointer) {
    Tracker& t = tracker();
    std::string_view name(signal);
    if (name == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(params, "(u&s)", &id, &key);
        auto it = t.actions.find(id);
        if (it == t.actions.end()) return;
        it->second.acted = true;
        // Running the callback from its own copy means nothing it does to the table can remove the
        // function while it runs.
        auto tracked = it->second;  // the callback may send another notification
        // The entry stays after an action; only NotificationClosed or trimming removes it.
        tracked.on_action(key ? key : "", tracked.activation_token);
    } else if (name == "ActivationToken" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* token = nullptr;
        g_variant_get(params, "(u&s)", &id, &token);
        // An empty token is ignored, so an earlier non-empty one is kept.
        if (auto it = t.actions.find(id); it != t.actions.end() && token && *token)
            it->second.activation_token = token;
    } else if (name == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        // Example: on a daemon with click_on_dismiss, a click arrives as NotificationClosed with
        // reason 2 and no ActionInvoked before it, so it becomes "default". Any other reason, an
        // unknown id or an earlier action only forgets the id.
        constexpr guint32 kDismissedByUser = 2;
        auto it = t.actions.find(id);
        if (it == t.actions.end() || reason != kDismissedByUser || !it->second.click_on_dismiss || it->second.acted) {
            forget(id);
            return;
        }
        // Copied before forget, which erases the entry the callback lives in.
        auto tracked = it->second;
        forget(id);
        tracked.on_action("default", tracked.activation_token);
    }
}

// watching_bus is set once per process; subscribed is reset by the bus-loss handler so the new bus
// is subscribed again.
void subscribe(GDBusConnection* bus) {
    Tracker& t = tracker();
    if (!t.watching_bus) {
        t.watching_bus = true;
        // Ids and actions belong to the daemon of the lost bus; the signals
        // are subscribed again on the next one, at its first notification.
        watch_session_bus({nullptr, [] {
                               // Runs when the session bus is lost; clearing subscribed makes the
                               // next send subscribe on the new connection.
                               Tracker& tr = tracker();
                               tr.subscribed = false;
                               tr.actions.clear();
                               tr.order.clear();
                               tr.by_ref.clear();
                               tr.in_flight.clear();
                               tr.withdraw_when_shown.clear();
                           }});
    }
    if (t.subscribed) return;
    t.subscribed = true;
    // Matches any member sent by the service name on its interface and path; the subscription id
    // is not kept.
    g_dbus_connection_signal_subscribe(bus, kNotificationsName, kNotificationsName, nullptr, kNotificationsPath,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
}

// One per request, heap-allocated; deleted either by send_on_bus when there is no bus or at the
// end of on_notify_done.
struct Pending {
    NotificationRequest request;
    GDBusConnection* bus = nullptr;  // held from the capabilities query to the Notify call
    bool body_markup = false;
    bool click_on_dismiss = false;
    // Each of the two replies decrements it, and the one that reaches zero sends Notify, so both
    // answers are in before Notify goes out.
    int replies_due = 2;  // capabilities and server information, asked together
};

// No reply handler: the result of CloseNotification is not read.
void close_on_service(GDBusConnection* bus, guint32 id) {
    g_dbus_connection_call(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The last step for a request: it records the id and always frees the Pending, whether Notify
// succeeded or not.
void on_notify_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    Tracker& t = tracker();
    const std::string& ref = pending->request.page_ref;
    // Cleared first; from here on a withdraw finds the ref either in by_ref or nowhere.
    if (!ref.empty()) t.in_flight.erase(ref);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        // A zero id is treated as no notification: no on_sent and no tracking.
        if (id != 0 && pending->request.on_sent) pending->request.on_sent(id);
        if (id != 0) {
            forget(id);  // a daemon may hand out an id again
            // on_action is moved out because the Pending is deleted below.
            if (pending->request.on_action)
                t.actions[id] = Tracked{std::move(pending->request.on_action), {}, pending->click_on_dismiss};
            t.order.push_back(id);
            // Every id goes into order, and once more than 64 are held the oldest are forgotten;
            // for example, pushing the 65th forgets the first.
            if (!ref.empty()) {
                // A withdraw asked for while the notification was in flight is carried out now,
                // and the ref is not kept in by_ref.
                if (t.withdraw_when_shown.erase(ref))
                    close_on_service(G_DBUS_CONNECTION(source), id);
                else
                    t.by_ref[ref] = id;
            }
            while (t.order.size() > kMaxTracked) forget(t.order.front());
        }
    }
    // Also clears a pending withdrawal when Notify failed or returned 0, so the set keeps no refs
    // that will never get an id.
    if (!ref.empty()) t.withdraw_when_shown.erase(ref);
    if (error) g_error_free(error);
    delete pending;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data);
void on_server_information(GObject* source, GAsyncResult* result, gpointer data);

// Sent on the session bus of the moment; without one it is dropped.
void send_on_bus(Pending* pending) {
    // Fetched fresh on each send, so a replaced bus is picked up.
    GDBusConnection* bus = session_bus();
    if (!bus || g_dbus_connection_is_closed(bus)) {
        // Leaving the ref in in_flight would make a later withdraw wait for a reply that never
        // comes.
        if (!pending->request.page_ref.empty()) tracker().in_flight.erase(pending->request.page_ref);
        delete pending;
        return;
    }
    subscribe(bus);
    // Asked each time: the daemon may have been replaced since the last one.
    pending->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    // Both calls share the Pending; their replies may arrive in either order.
    g_dbus_connection_call(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities, pending);
    g_dbus_connection_call(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetServerInformation",
                           nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_server_information, pending);
}

void send_notify(Pending* pending) {
    GDBusConnection* bus = pending->bus;
    pending->bus = nullptr;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Without on_action the notification carries no actions, so the service has nothing to invoke.
    if (pending->request.on_action) {
        // A click on the bubble; servers that show it as a button label it.
        g_variant_builder_add(&actions, "s", "default");
        // Actions are a flat list of alternating key and label: "default", its label, then each
        // button's key and label.
        g_variant_builder_add(&actions, "s", pending->request.default_label.c_str());
        for (const auto& [key, label] : pending->request.buttons) {
            g_variant_builder_add(&actions, "s", key.c_str());
            g_variant_builder_add(&actions, "s", label.c_str());
        }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppId.c_str()));
    const std::string icon = notification_icon();
    // The body is shaped by window::body_for_daemon according to whether the daemon reported
    // body-markup.
    const std::string body = window::body_for_daemon(pending->request.body, pending->body_markup);
    // Notify's arguments in order: app name, id to replace, icon, summary, body, actions, hints,
    // and -1 to let the server choose the timeout.
    GVariant* params = g_variant_new("(susssasa{sv}i)", std::string(kProductName).c_str(),
                                     guint32(pending->request.replaces_id), icon.c_str(),
                                     pending->request.title.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify", params,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_done, pending);
}

// A daemon that cannot say who it is gets the standard behaviour.
void on_server_information(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        const gchar* name = nullptr;
        const gchar* version = nullptr;
        // Only the name and version are read; the other two strings are skipped with null.
        g_variant_get(reply, "(&s&s&s&s)", &name, nullptr, &version, nullptr);
        pending->click_on_dismiss = window::dismissal_is_a_click(name, version);
        g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    if (--pending->replies_due == 0) send_notify(pending);
}

// A daemon that cannot say what it reads gets the text as it is.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A reference, so the loop writes straight into the Pending; it stays false when the call
    // fails.
    bool& body_markup = pending->body_markup;
    if (reply) {
        GVariantIter* caps = nullptr;
        g_variant_get(reply, "(as)", &caps);
        const gchar* cap = nullptr;
        while (g_variant_iter_loop(caps, "&s", &cap))
            if (std::string_view(cap) == "body-markup") body_markup = true;
        g_variant_iter_free(caps);
        g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    if (--pending->replies_due == 0) send_notify(pending);
}

}  // namespace

// The first result is cached for the process, including "", so a failed theme lookup or file write
// is not retried.
std::string notification_icon() {
    static std::optional<std::string> cached;
    if (cached) return *cached;
    // The icon theme is consulted only when a default screen exists.
    if (GtkIconTheme* theme = gdk_screen_get_default() ? gtk_icon_theme_get_default() : nullptr;
        theme && gtk_icon_theme_has_icon(theme, kAppId.c_str())) {
        cached = kAppId;
        return *cached;
    }
    // Set to "" first, so every early return below leaves "" as the cached answer.
    cached = "";
    auto png = embedded_asset(kIconAsset);
    if (!png) return *cached;
    auto cache_home = platform::user_dir(platform::UserDir::Cache);
    if (!cache_home) return *cached;
    const std::filesystem::path file = *cache_home / kAppId / "icons" / (kAppId + ".png");
    const std::string path = file.string();
    // The file is rewritten only when it cannot be read or its content differs from the embedded
    // icon.
    bool ready = platform::read_file(file).value_or(std::nullopt) == std::string(*png);
    if (!ready)
        ready = platform::make_directories(file.parent_path(), 0700) &&
                platform::replace_file(file, *png, 0644).has_value();
    if (ready)
        if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
            cached = uri;
            g_free(uri);
        }
    return *cached;
}

// Marked as in flight before anything is sent, so a withdraw that comes straight after is deferred
// instead of lost.
void send_notification(const NotificationRequest& request) {
    if (!request.page_ref.empty()) tracker().in_flight.insert(request.page_ref);
    // The request is copied into the Pending, which outlives the caller's object.
    send_on_bus(new Pending{request});
}

// A known id is closed at once, a ref still in flight is closed once Notify answers, and any other
// ref is ignored.
void withdraw_notification(const std::string& page_ref) {
    if (page_ref.empty()) return;
    Tracker& t = tracker();
    if (auto it = t.by_ref.find(page_ref); it != t.by_ref.end()) {
        const guint32 id = it->second;
        t.by_ref.erase(it);
        // The ref is forgotten even when no bus is open to send the close on.
        if (GDBusConnection* bus = session_bus(); bus && !g_dbus_connection_is_closed(bus)) close_on_service(bus, id);
        return;
    }
    // Still on its way: closed once the service has given it an id.
    if (t.in_flight.contains(page_ref)) t.withdraw_when_shown.insert(page_ref);
}

// Only a click on the notification ("default") reaches on_click, along with the activation token;
// no buttons are added.
void show_notification(const window::Notification& notification) {
    NotificationRequest request{notification.title, notification.body};
    request.page_ref = notification.page_ref;
    if (notification.on_click)
        request.on_action = [on_click = notification.on_click](const std::string& action, const std::string& token) {
            if (action == "default") on_click(token);
        };
    send_notification(request);
}

}  // namespace olvary::platform
