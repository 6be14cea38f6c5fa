// Quick-add asked for on the command line of the first copy (the menu entry's
// "New item" action while nothing runs): it waits for the first page.
#pragma once

#include "app/app.hpp"

namespace olvary::platform {

// Runs quick-add once, when the main window's first load has finished
// (before that there is no page whose hook could take it). Nothing when the
// main window does not exist.
void quick_add_after_first_load(App& app);

}  // namespace olvary::platform
