#include "platform/linux/activation.hpp"

#include <glib.h>

namespace olvary::linux_host {

void adopt_activation_token() {
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
    if (token && *token && !(startup_id && *startup_id)) g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
    g_unsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace olvary::linux_host
