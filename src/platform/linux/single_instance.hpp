// One running copy per user on Linux: a lock file held with flock and a Unix
// stream socket in a private per-user directory (com.olvary.desktop, mode
// 0700, in $XDG_RUNTIME_DIR, else in the user's state directory). A later
// launch forwards its working directory, arguments and startup-notification
// token to the running copy and ends with status 0 before it touches the
// display (instance_claim.hpp); this part serves the running copy.
#pragma once

#include "app/app.hpp"
#include "platform/linux/instance_claim.hpp"

namespace olvary::platform {

// Serves the launches handed over to this copy, on the socket of the claim
// that the program's entry made. Runs before the display is opened.
Facility single_instance_facility(InstanceClaim claim);

}  // namespace olvary::platform
