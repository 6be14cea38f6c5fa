// Linux registration of the olvary URL scheme: a desktop entry in the user's
// applications folder that starts this executable with the address, made the
// default handler for x-scheme-handler/<scheme>.
#pragma once

#include <string>

#include "app/app.hpp"

namespace olvary::linux_host {

inline constexpr const char* kSchemeDesktopEntryId = "com.olvary.desktop.desktop";

// The executable as one Exec argument: double-quoted with the reserved
// characters escaped, then with the escapes of a desktop-entry string value
// and "%" doubled, as the Desktop Entry rules ask.
std::string quote_exec_argument(const std::string& path);

// The entry's whole text for an executable and a scheme.
std::string scheme_desktop_entry(const std::string& executable, const std::string& scheme);

// Writes the entry (only when its text changed) and makes it the default for
// the scheme unless it already is. Returns the first failure.
Status register_url_scheme(const std::string& scheme);

}  // namespace olvary::linux_host
