// Desktop notifications as the platform shows them.
#pragma once

#include "window/notify.hpp"

namespace olvary::platform {

// Shows one notification with the application's icon, in the background; a
// click on it runs its on_click with the startup token the notification
// service handed over. Every failure (no service, a refusal) is dropped.
void show_notification(const window::Notification& notification);

}  // namespace olvary::platform
