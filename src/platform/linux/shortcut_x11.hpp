// The quick-add shortcut on X11: passive key grabs on the root window over a
// connection of its own, read from the GTK main loop; its presses go to the
// facility's handler (shortcut.hpp).
#pragma once

#include <optional>
#include <vector>

#include "app/app.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::platform {

// Every combination of the given lock-modifier bits (Caps, Num, Scroll Lock),
// the empty one first: the grab is made once for each, so that the shortcut
// works whichever locks are on.
std::vector<unsigned> lock_combinations(unsigned lock_masks);

// A key combination as an X11 grab names it: the core modifier mask
// (Control, Shift, Mod1 for Alt, Mod4 for Super) and the keysym of its key.
struct X11KeyGrab {
    unsigned modifiers = 0;
    unsigned long keysym = 0;
    friend bool operator==(const X11KeyGrab&, const X11KeyGrab&) = default;
};

// nullopt when X11 knows no key of that name.
std::optional<X11KeyGrab> x11_key_grab(const tray::KeyCombination& combination);

// The masks to grab the combination's modifiers with: once alone and once
// with each combination of the lock modifiers (Caps, Num, Scroll Lock) that
// are not part of it, so that the shortcut works whichever locks are on.
std::vector<unsigned> x11_grab_masks(unsigned modifiers, unsigned lock_masks);

// The combination an event of the grabbed key reports, from its modifier
// state: locks are ignored, and any modifier but Control, Shift and Alt
// makes it another combination.
tray::Shortcut x11_shortcut_of_state(unsigned state, unsigned lock_masks);

// Grabs the quick-add combination system-wide. Fails with "HotKey already
// registered: Control+Shift+Space" when another client holds it.
Status register_quick_add_shortcut(App& app);

// Lets the grab go (the portal holds the shortcut again); nothing when there
// is none.
void unregister_quick_add_shortcut(App& app);

}  // namespace olvary::platform
