#pragma once

#include "app/app.hpp"

namespace olvary {

// The program's start-up step, run once when the event loop is ready.
Status setup_app(App& app);

}  // namespace olvary
