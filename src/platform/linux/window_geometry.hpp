// The window-state facility on GTK: reads a GtkWindow's geometry into plain
// snapshots for the store, hands it the window's events, applies its restore
// plans and runs the timers it asks for. Loads the state file at start-up and
// saves it at exit.
#pragma once

#include <gtk/gtk.h>

#include "app/app.hpp"
#include "state/window_state.hpp"

namespace olvary::platform {

// The window as GTK tells it now, physical pixels.
state::GeometrySnapshot geometry_snapshot(GtkWindow* window);

Facility window_state_facility();

}  // namespace olvary::platform
