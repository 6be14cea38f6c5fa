/*
 * Keeps one process-wide record of the session-bus connection and restores it after the bus
 * closes. start_session_bus connects once, synchronously, and adopt hooks the connection's closed
 * signal. on_closed drops the connection, calls each watch's lost and sets a timer from the
 * ReconnectSchedule. Each attempt asks GDBus for the shared connection, and opens a private one at
 * the bus address when the shared one is still the closed singleton. Success resets the schedule
 * and calls each watch's connected; failure sets the next timer.
 */
#include "platform/linux/session_bus.hpp"

#include <cstdio>
#include <map>
#include <vector>

#include "app/reconnect.hpp"

namespace olvary::platform {

namespace {

struct SessionBus {
    bool started = false;
    GDBusConnection* bus = nullptr;  // our reference
    gulong closed_handler = 0;
    ReconnectSchedule schedule;
    // Id of the pending timeout, 0 when none; attempt zeroes it as its source ends, so
    // schedule_attempt never removes a finished source.
    guint attempt_source = 0;
    std::map<unsigned, SessionBusWatch> watches;
    unsigned next_id = 1;
};

SessionBus& state() {
    static SessionBus s;
    return s;
}

void on_closed(GDBusConnection* bus, gboolean, GError*, gpointer);

// Takes over the caller's reference, which on_closed gives back; the handler id is kept so that
// only this connection's handler is disconnected later.
void adopt(GDBusConnection* bus) {
    SessionBus& s = state();
    // GDBus raises SIGTERM when the shared connection closes, unless told not to.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    s.bus = bus;
    s.closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), nullptr);
}

void schedule_attempt(std::chrono::milliseconds wait);

void connected(GDBusConnection* bus) {
    SessionBus& s = state();
    s.schedule.connected();
    adopt(bus);
    std::fprintf(stderr, "olvary: connected to the session bus again\n");
    std::fflush(stderr);
    // Callbacks run on a copy, since one may watch or unwatch and change the map mid-loop; the
    // s.bus check stops handing the connection out once it is no longer the current one.
    std::vector<SessionBusWatch> watches;
    for (const auto& [id, w] : s.watches) watches.push_back(w);
    for (const auto& w : watches)
        if (w.connected && s.bus == bus) w.connected(bus);
}

void attempt_failed(GError* error) {
    g_clear_error(&error);
    schedule_attempt(state().schedule.failed());
}

void on_private_connection(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (!bus) return attempt_failed(error);
    connected(bus);
}

void on_shared_connection(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) return attempt_failed(error);
    // g_bus_get hands back the cached shared connection even when it is closed, as long as any
    // reference to it remains.
    if (!g_dbus_connection_is_closed(bus)) return connected(bus);
    // The shared connection is a singleton that stays while anyone holds it:
    // some library still does. Ours is then a connection of our own.
    g_object_unref(bus);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return attempt_failed(error);
    g_dbus_connection_new_for_address(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, on_private_connection, nullptr);
    g_free(address);
}

gboolean attempt(gpointer) {
    state().attempt_source = 0;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_shared_connection, nullptr);
    return G_SOURCE_REMOVE;
}

void schedule_attempt(std::chrono::milliseconds wait) {
    SessionBus& s = state();
    if (s.attempt_source) g_source_remove(s.attempt_source);
    s.attempt_source = g_timeout_add(guint(wait.count()), attempt, nullptr);
}

// Ignores any connection but the current one. s.bus is cleared before the lost callbacks, so
// session_bus() returns null inside them, but the reference is released only after them, so
// watches can still unsubscribe on it.
void on_closed(GDBusConnection* bus, gboolean, GError*, gpointer) {
    SessionBus& s = state();
    if (bus != s.bus) return;
    g_signal_handler_disconnect(bus, s.closed_handler);
    s.closed_handler = 0;
    s.bus = nullptr;
    std::vector<SessionBusWatch> watches;
    for (const auto& [id, w] : s.watches) watches.push_back(w);
    for (const auto& w : watches)
        if (w.lost) w.lost();
    g_object_unref(bus);
    const auto wait = s.schedule.lost();
    std::fprintf(stderr, "olvary: lost the session bus; connecting again, first in %lld ms\n",
                 static_cast<long long>(wait.count()));
    std::fflush(stderr);
    schedule_attempt(wait);
}

}  // namespace

// Only the first call does anything; a connection already closed is dropped and s.bus stays null,
// and no timer is set, since only on_closed schedules attempts.
void start_session_bus() {
    SessionBus& s = state();
    if (s.started) return;
    s.started = true;
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        if (g_dbus_connection_is_closed(bus))
            g_object_unref(bus);
        else
            adopt(bus);
    }
    // No bus at start: the program runs without one (no retries: a bus that
    // was never there is not coming).
    g_clear_error(&error);
}

GDBusConnection* session_bus() {
    start_session_bus();
    return state().bus;
}

unsigned watch_session_bus(SessionBusWatch watch) {
    SessionBus& s = state();
    const unsigned id = s.next_id++;
    s.watches.emplace(id, std::move(watch));
    return id;
}

void unwatch_session_bus(unsigned id) { state().watches.erase(id); }

}  // namespace olvary::platform
