// Start at login on free desktops: a per-user XDG autostart entry,
// <config dir>/autostart/<entry name>.desktop. The user may switch it off in
// the desktop's own settings (Hidden=true or X-GNOME-Autostart-enabled=false),
// which reads as not enabled here.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "state/login_entry.hpp"

namespace olvary::state {

std::filesystem::path xdg_entry_path(const std::filesystem::path& config_dir, const LoginStartSettings& settings);

// Writes the entry afresh (also over one the user switched off), creating
// missing directories; the file is replaced in one step.
std::expected<void, std::string> enable_xdg_entry(const std::filesystem::path& config_dir,
                                                  const LoginStartSettings& settings);
// Removes the entry; no entry is success.
std::expected<void, std::string> disable_xdg_entry(const std::filesystem::path& config_dir,
                                                   const LoginStartSettings& settings);
// True when the entry exists, reads as a desktop entry and is not switched
// off. A file that is no desktop entry, or cannot be read, is an error.
std::expected<bool, std::string> xdg_entry_enabled(const std::filesystem::path& config_dir,
                                                   const LoginStartSettings& settings);

// The whole file.
std::string xdg_entry_text(const LoginStartSettings& settings);

// $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config (home
// from $HOME, else the password database).
std::expected<std::filesystem::path, std::string> user_config_dir();

// The entry in the configuration folder that `config_dir` names at each
// operation.
LoginEntry xdg_login_entry(std::function<std::expected<std::filesystem::path, std::string>()> config_dir);

}  // namespace olvary::state
