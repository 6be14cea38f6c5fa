// The start-at-login facility: installed at start-up, it fixes what a login
// start runs (this executable with --hidden) and offers the three operations
// that the tray's "Start at login" item uses. The registration lives only in
// the system; every query asks the system again.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "state/login_start_settings.hpp"

namespace olvary {

struct LoginStartHooks {
    // Absolute path of the running executable; the running one when unset.
    std::function<std::expected<std::string, std::string>()> executable_path;
    // Where the user's configuration lives ($XDG_CONFIG_HOME or ~/.config)
    // when unset; asked at every operation.
    std::function<std::expected<std::filesystem::path, std::string>()> config_dir;
};

Facility login_start_facility(LoginStartHooks hooks = {});

std::expected<bool, std::string> is_login_start_enabled(App& app);
std::expected<void, std::string> enable_login_start(App& app);
std::expected<void, std::string> disable_login_start(App& app);

// The running executable as the kernel reports it, as text (invalid UTF-8
// replaced).
std::expected<std::string, std::string> running_executable();

}  // namespace olvary
