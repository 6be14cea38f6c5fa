// The system's record of what starts at login: the XDG autostart folder on
// free desktops, the Run key on Windows. One implementation per platform.
#pragma once

#include "state/login_entry.hpp"

namespace olvary::platform {

state::LoginEntry login_entry();

}  // namespace olvary::platform
