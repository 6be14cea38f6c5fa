// The registry seam over advapi32: the login-entry and URL-scheme algorithms
// run on the real registry through it.
#pragma once

#include "state/registry.hpp"

namespace olvary::win32 {

// Keys are opened in the default (64-bit) view; no view flag is passed.
reg::Registry system_registry();

}  // namespace olvary::win32
