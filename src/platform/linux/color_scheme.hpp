// The page follows the desktop's dark preference: the settings portal's
// appearance color-scheme (read, then followed through SettingChanged) and
// GNOME's color-scheme key (where its schema is installed), combined by
// window::prefers_dark. WebKitGTK takes prefers-color-scheme from GTK's
// gtk-application-prefer-dark-theme, live.
#pragma once

namespace olvary::platform {

// Once, after GTK is up and before the first page: reads the GNOME key at
// once, asks the portal without waiting for it.
void follow_desktop_color_scheme();

}  // namespace olvary::platform
