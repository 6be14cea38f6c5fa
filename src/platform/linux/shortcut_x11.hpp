// The global-shortcut facility on X11: passive key grabs on the root window
// over a connection of its own, read from the GTK main loop.
#pragma once

#include "app/app.hpp"

namespace olvary::linux_shortcut {

// Installs the quick-add handler; grabs nothing yet.
Facility global_shortcut_facility();

// Grabs Control+Shift+Space system-wide. Fails with "HotKey already
// registered: Control+Shift+Space" when another client holds it.
Status register_quick_add_shortcut(App& app);

// The setup step's last step: registers the shortcut and reports a failure
// as one line on the error stream; never fails.
void register_quick_add_shortcut_or_report(App& app);

}  // namespace olvary::linux_shortcut
