// The startup token a launcher hands a program: DESKTOP_STARTUP_ID on X11,
// XDG_ACTIVATION_TOKEN in a Wayland session.
#pragma once

namespace olvary::platform {

// GTK's X11 backend takes DESKTOP_STARTUP_ID (before main); a Wayland
// launcher's token takes its place when that was absent. Either way the token
// is not handed on to programs started later (the browser). Call right after
// the display is open.
void adopt_activation_token();

}  // namespace olvary::platform
