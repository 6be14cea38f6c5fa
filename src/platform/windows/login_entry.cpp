/*
 * Builds the login-entry operations for the state layer. Each of the three lambdas runs the
 * matching windows:: login-start algorithm on the real registry, then passes its result through
 * with_text, which keeps success as it is and turns an HResult failure into the system's message
 * text.
 */
#include "platform/login_entry.hpp"

#include <type_traits>

#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"
#include "windows/login_start.hpp"

namespace olvary::platform {

namespace {

// The registry seam reports Win32 codes as HRESULTs; the log wants the
// system's text.
template <class T>
std::expected<T, std::string> with_text(std::expected<T, windows::HResult> result) {
    if (result) {
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return *result;
    }
    // The low 16 bits of an HRESULT made from a Win32 code hold that code again, so error_text
    // gets the Win32 error; for example, 0x80070005 & 0xFFFF gives 5.
    return std::unexpected(error_text(result.error() & 0xFFFFu));
}

}  // namespace

state::LoginEntry login_entry() {
    return {
        [](const state::LoginStartSettings& s) { return with_text(windows::is_login_start_enabled(system_registry(), s)); },
        [](const state::LoginStartSettings& s) { return with_text(windows::enable_login_start(system_registry(), s)); },
        [](const state::LoginStartSettings& s) { return with_text(windows::disable_login_start(system_registry(), s)); },
    };
}

}  // namespace olvary::platform
