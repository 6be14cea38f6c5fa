// Connected monitors for the window-state store's off-screen rule.
#pragma once

#include <vector>

#include "state/window_state.hpp"

namespace olvary::platform {

// Every display monitor's full bounds (not the work area), in physical
// virtual-screen pixels; empty when the system lists none.
std::vector<state::MonitorBounds> list_monitors();

}  // namespace olvary::platform
