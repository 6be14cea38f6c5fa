// The run of the window module: the start-up sequence, the event loop and the
// one exit path.
#pragma once

#include <functional>

#include "app/app.hpp"
#include "platform/linux/host.hpp"

namespace olvary::platform {

// The exit path, at once: the exit-requested and exit events, then the end
// of the loop.
void quit_now(Host& host, int status);

// Runs the start-up sequence and the event loop; returns the exit status.
int run(App& app, const std::function<Status(App&)>& setup);

}  // namespace olvary::platform
