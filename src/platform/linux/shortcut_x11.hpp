// The quick-add shortcut on X11: passive key grabs on the root window over a
// connection of its own, read from the GTK main loop; its presses go to the
// facility's handler (shortcut.hpp).
#pragma once

#include <vector>

#include "app/app.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::platform {

// Every combination of the given lock-modifier bits (Caps, Num, Scroll Lock),
// the empty one first: the grab is made once for each, so that the shortcut
// works whichever locks are on.
std::vector<unsigned> lock_combinations(unsigned lock_masks);

// Grabs Control+Shift+Space system-wide. Fails with "HotKey already
// registered: Control+Shift+Space" when another client holds it.
Status register_quick_add_shortcut(App& app);

// Lets the grab go (the portal holds the shortcut again); nothing when there
// is none.
void unregister_quick_add_shortcut(App& app);

}  // namespace olvary::platform
