// One running copy per user on Linux: a lock file held with flock and a Unix
// stream socket in a private per-user directory (com.olvary.desktop, mode
// 0700, in $XDG_RUNTIME_DIR, else in the user's cache directory). A later
// launch forwards its working directory, arguments and startup-notification
// token to the running copy and ends with status 0 before it touches the
// display (instance_claim.hpp); this part serves the running copy.
#pragma once

#include <optional>

#include "app/app.hpp"
#include "platform/linux/instance_claim.hpp"

namespace olvary::platform {

// Serves the launches handed over to this copy. With no `claim` from the
// program's entry, claims the per-user instance here, or forwards this launch
// and ends the process with status 0. Runs before the display is opened.
Facility single_instance_facility(std::optional<InstanceClaim> claim = std::nullopt);

}  // namespace olvary::platform
