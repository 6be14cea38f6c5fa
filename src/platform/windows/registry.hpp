// The registry seam over advapi32: the login-entry and URL-scheme algorithms
// run on the real registry through it.
#pragma once

#include "windows/registry.hpp"

namespace olvary::platform {

// Keys are opened in the default (64-bit) view; no view flag is passed.
windows::Registry system_registry();

}  // namespace olvary::platform
