// The program's identity, fixed when it is built. The configuration record's
// `Identity` is filled from these; code that runs before the record exists
// (the entry, the instance directory) uses them directly.
#pragma once

#include <string_view>

namespace olvary {

inline constexpr std::string_view kProductName = "olvary";
// Names the desktop entry, the icon, the window class, the per-user folders.
inline constexpr std::string_view kIdentifier = "com.olvary.desktop";

}  // namespace olvary
