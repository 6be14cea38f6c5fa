// The global-shortcut facility on X11: passive key grabs on the root window
// over a connection of its own, read from the GTK main loop.
#pragma once

#include <vector>

#include "app/app.hpp"

namespace olvary::linux_shortcut {

// Every combination of the given lock-modifier bits (Caps, Num, Scroll Lock),
// the empty one first: the grab is made once for each, so that the shortcut
// works whichever locks are on.
std::vector<unsigned> lock_combinations(unsigned lock_masks);

// Installs the quick-add handler; grabs nothing yet.
Facility global_shortcut_facility();

// Grabs Control+Shift+Space system-wide. Fails with "HotKey already
// registered: Control+Shift+Space" when another client holds it.
Status register_quick_add_shortcut(App& app);

// The setup step's last step: registers the shortcut and reports a failure
// as one line on the error stream; never fails.
void register_quick_add_shortcut_or_report(App& app);

}  // namespace olvary::linux_shortcut
