/*
 * On X11, a Wayland launcher's activation token becomes the display's startup notification id when
 * none was set; in every case the variable is then cleared from the environment.
 */
#include "platform/linux/activation.hpp"

#include <gdk/gdkx.h>

namespace olvary::platform {

void adopt_activation_token() {
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    GdkDisplay* display = gdk_display_get_default();
    if (token && *token && display && GDK_IS_X11_DISPLAY(display)) {
        const char* startup_id = gdk_x11_display_get_startup_notification_id(display);
        if (!startup_id || !*startup_id) gdk_x11_display_set_startup_notification_id(display, token);
    }
    g_unsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace olvary::platform
