// Making this program the system's handler of a URL scheme.
#pragma once

#include <string>

#include "app/app.hpp"

namespace olvary::platform {

// Registers this executable as the handler of `scheme` for the user (nothing
// to write when an installed registration already names it). Returns the
// first failure.
Status register_url_scheme(const std::string& scheme);

}  // namespace olvary::platform
