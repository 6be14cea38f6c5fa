// The program's connection to the session bus, across restarts of the bus.
// GDBus keeps one shared connection per process and, by default, ends the
// process when it closes; here a closed connection is let go by everyone
// who holds it, and a new one is made on ReconnectSchedule (app/reconnect.hpp)
// until the bus is back. Every user of the bus learns of it here.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace olvary::platform {

struct SessionBusWatch {
    // A new connection, after a loss. Not called for the connection that
    // was there when the watch began.
    std::function<void(GDBusConnection* bus)> connected;
    // The connection closed: drop every reference to it and everything
    // registered on it now, so that the next connection is a new one.
    std::function<void()> lost;
};

// Connects once (the first call only), without ending the process when
// the connection later closes.
void start_session_bus();

// The open connection, borrowed; nothing while there is none (none at
// start, or lost and not back yet).
GDBusConnection* session_bus();

unsigned watch_session_bus(SessionBusWatch watch);
void unwatch_session_bus(unsigned id);

}  // namespace olvary::platform
