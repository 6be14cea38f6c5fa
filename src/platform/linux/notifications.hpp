// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <functional>
#include <string>

#include "app/app.hpp"

namespace olvary::platform {

struct NotificationRequest {
    std::string title;
    std::string body;
    // Called on the event loop with the action's key ("default" for a click
    // on the notification itself) when the user acts on it.
    std::function<void(const std::string& action)> on_action;
    // What a server that shows the default action as a button writes on it.
    std::string default_label = "Open olvary";
};

// Sends one notification with the application's icon without waiting for
// the bus or the daemon; every failure (no bus, no daemon, a refusal) is
// dropped.
void send_notification(const NotificationRequest& request);

// The application's icon as a notification gives it: the icon name when the
// icon theme has it installed, else a file:// address of the compiled-in
// icon written to the cache folder; "" when neither works.
std::string notification_icon();

// The command table: `notify`, showing through send_notification; a click
// on the notification brings the main window back.
void register_commands(App& app);

}  // namespace olvary::platform
