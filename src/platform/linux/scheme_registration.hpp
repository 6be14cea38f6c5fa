// Linux registration of the olvary URL scheme: a desktop entry in the user's
// applications folder that starts this executable with the address, made the
// default handler for x-scheme-handler/<scheme>. An installed copy whose
// system-wide entry already declares the scheme writes no entry of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/identity.hpp"
#include "platform/scheme_registration.hpp"

namespace olvary::platform {

inline const std::string kSchemeDesktopEntryId = std::string(kIdentifier) + ".desktop";

// The entry's whole text for an executable and a scheme. The path is quoted
// only where the Desktop Entry rules require it: xdg-utils' generic mode takes
// the first word of Exec as it stands.
std::string scheme_desktop_entry(const std::string& executable, const std::string& scheme);

// True for an entry of the kind scheme_desktop_entry writes, whatever its
// executable and quoting: hidden from menus, declaring the scheme, nothing else.
bool is_scheme_registration_entry(const std::string& text, const std::string& scheme);

// The installed entry that already hands the scheme to this executable: the
// first <dir>/applications/<entry id> among the system data directories (the
// one desktops use), when it declares the scheme and its Exec program is this
// executable (a bare name is looked for in <dir>/../bin, then in PATH).
std::optional<std::string> installed_scheme_entry(const std::vector<std::string>& system_data_dirs,
                                                  const std::string& executable, const std::string& scheme);

}  // namespace olvary::platform
