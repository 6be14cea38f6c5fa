// The global-shortcut facility both backends share (the X11 grab and the
// GlobalShortcuts portal): the quick-add handler their presses go to.
#pragma once

#include "app/app.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::platform {

// Installs the quick-add handler; binds nothing yet.
Facility global_shortcut_facility();

// Hands a paired key event to the quick-add handler installed by the facility.
void deliver_shortcut_event(App& app, const tray::Shortcut& shortcut, tray::ShortcutState state);

}  // namespace olvary::platform
