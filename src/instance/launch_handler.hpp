// What the running copy does with a launch that a later copy handed over.
#pragma once

#include <string>
#include <vector>

#include "app/app.hpp"

namespace olvary::instance {

// Deep-link intake for the forwarded arguments (when the deep-link facility
// is installed), then the main window is brought forward; with the one
// argument "--quick-add", quick-add runs instead (window forward, add box). `cwd` is not used,
// and "--hidden" in a later launch is not honoured. `activation_token` is the
// later launch's startup-notification token; the next show of the main window
// uses it so the window manager lets the window come to the front.
void on_forwarded_launch(App& app, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& activation_token = {});

}  // namespace olvary::instance
