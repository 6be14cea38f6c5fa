// The system-wide quick-add shortcut as the platform binds it.
#pragma once

#include "app/app.hpp"

namespace olvary::platform {

// Binds the quick-add shortcut the way the session allows. A shortcut that
// cannot be set at all is reported as "olvary: couldn't set the quick-add
// shortcut: ..." on the error stream; never fails.
void register_quick_add_shortcut_or_report(App& app);

}  // namespace olvary::platform
