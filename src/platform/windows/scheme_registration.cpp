// olvary:// registered for the current user, as the setup step asks for it.
// The registry seam's names clash with <windows.h> macros: it comes first.
#include "platform/windows/registry.hpp"
#include "windows/scheme_registration.hpp"

#include <windows.h>

#include "app/identity.hpp"
#include "platform/scheme_registration.hpp"
#include "platform/windows/wide.hpp"
#include "state/login_start.hpp"

namespace olvary::platform {

Status register_url_scheme(const std::string& scheme) {
    auto exe = state::running_executable();
    if (!exe) return std::unexpected(exe.error());
    auto written = windows::register_url_scheme(system_registry(), scheme, kIdentifier, *exe);
    if (!written) return std::unexpected("registering " + scheme + ": " + error_text(written.error() & 0xFFFFu));
    return {};
}

}  // namespace olvary::platform
