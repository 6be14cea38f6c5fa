// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/translate.hpp"
#include "platform/notifications.hpp"

namespace olvary::platform {

// Called on the event loop with the action's key ("default" for a click on
// the notification itself) and the startup token the service sent with it
// ("" when none) when the user acts on a notification.
using NotificationAction = std::function<void(const std::string& action, const std::string& activation_token)>;

struct NotificationRequest {
    std::string title;
    std::string body;
    NotificationAction on_action;
    // What a server that shows the default action as a button writes on it.
    std::string default_label = tr("Open olvary");
};

// Sends one notification with the application's icon without waiting for
// the bus or the daemon; every failure (no bus, no daemon, a refusal) is
// dropped.
void send_notification(const NotificationRequest& request);

// The application's icon as a notification gives it: the icon name when the
// icon theme has it installed, else a file:// address of the compiled-in
// icon written to the cache folder; "" when neither works.
std::string notification_icon();

}  // namespace olvary::platform
