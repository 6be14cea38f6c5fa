// The start-at-login facility: installed at start-up, it fixes what a login
// start runs (this executable with --hidden) and offers the three operations
// that the tray's "Start at login" item uses. The registration lives only in
// the system (the LoginEntry handed in); every query asks the system again.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "state/login_entry.hpp"

namespace olvary::state {

struct LoginStartHooks {
    // Absolute path of the running executable; the running one when unset.
    std::function<std::expected<std::string, std::string>()> executable_path;
};

Facility login_start_facility(LoginEntry entry, LoginStartHooks hooks = {});

std::expected<bool, std::string> is_login_start_enabled(App& app);
std::expected<void, std::string> enable_login_start(App& app);
std::expected<void, std::string> disable_login_start(App& app);

// The running executable as the system reports it, as text (invalid UTF-8
// replaced).
std::expected<std::string, std::string> running_executable();

}  // namespace olvary::state
