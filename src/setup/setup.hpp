// The program's start-up step: the main window, the tray, deep links, the
// quick-add shortcut, in that order. Reaches the system only through the
// platform's facility headers (platform/*.hpp).
#pragma once

#include "app/app.hpp"

namespace olvary::setup {

// Run once when the event loop is ready; the first failure is the message
// the program ends with.
Status setup_app(App& app);

}  // namespace olvary::setup
