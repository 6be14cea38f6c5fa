// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <string>

#include "app/app.hpp"

namespace olvary::linux_host {

// Sends one notification without waiting for the bus or the daemon; every
// failure (no bus, no daemon, a refusal) is dropped.
void send_notification(const std::string& title, const std::string& body);

// The command table: `notify`, showing through send_notification.
void register_commands(App& app);

}  // namespace olvary::linux_host
