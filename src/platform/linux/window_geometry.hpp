// The window-state facility on GTK: the store's window seam over a
// GtkWindow, and the facility that loads the state file at start-up,
// restores each window as it is created and saves the file at exit.
#pragma once

#include <gtk/gtk.h>

#include "app/app.hpp"
#include "state/window_state.hpp"

namespace olvary::platform {

// The store's view of a GTK window, in physical pixels.
window_state::WindowSeam window_seam(GtkWindow* window);

Facility window_state_facility();

}  // namespace olvary::platform
