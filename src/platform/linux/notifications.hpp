// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // Buttons after the default action, key and label; they reach on_action
    // with their key.
    std::vector<std::pair<std::string, std::string>> buttons;
    // An earlier notification of ours that this one replaces in place; 0 for
    // a new one.
    std::uint32_t replaces_id = 0;
    // Given the notification's id once the service took it.
    std::function<void(std::uint32_t id)> on_sent;
    // The page's name for it ("" when the page gave none), for withdrawing it.
    std::string page_ref;
};

// Sends one notification with the application's icon without waiting for
// the bus or the daemon; every failure (no bus, no daemon, a refusal) is
// dropped. Notifications reach the service in the order they are sent.
void send_notification(const NotificationRequest& request);

// Withdraws the notification the page named `page_ref` (CloseNotification),
// also one still on its way to the service.
void withdraw_notification(const std::string& page_ref);

// The application's icon as a notification gives it: the icon name when the
// icon theme has it installed, else a file:// address of the compiled-in
// icon written to the cache folder; "" when neither works.
std::string notification_icon();

}  // namespace olvary::platform
