// The tray icon and its menu as the platform shows them.
#pragma once

#include "app/app.hpp"

namespace olvary::platform {

// Builds the menu (with the start-at-login mark read now) and the icon, and
// keeps them in app.tray for the rest of the run.
Status create_tray(App& app);

}  // namespace olvary::platform
