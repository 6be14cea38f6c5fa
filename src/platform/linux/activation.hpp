// The startup token a launcher hands a program: DESKTOP_STARTUP_ID on X11,
// XDG_ACTIVATION_TOKEN in a Wayland session.
#pragma once

namespace olvary::linux_host {

// GTK's X11 backend only reads DESKTOP_STARTUP_ID; a Wayland launcher's
// token takes its place when that is absent. Either way the token is not
// handed on to programs started later (the browser). Call before gtk_init.
void adopt_activation_token();

}  // namespace olvary::linux_host
