// The window-state facility on Win32: reads the main window's geometry into
// plain snapshots for the store, hands it the window's messages, applies its
// restore plans and runs the timers it asks for. Loads the state file at
// start-up and saves it at exit.
#pragma once

#include <windows.h>

#include "app/app.hpp"
#include "state/window_state.hpp"

namespace olvary::platform {

// The window as Win32 tells it now, physical pixels (the program is
// per-monitor DPI aware).
state::GeometrySnapshot geometry_snapshot(HWND window);

Facility window_state_facility();

}  // namespace olvary::platform
