// Files and folders of the user, the same job done one way for every caller.
// Implemented once per platform (posix/, windows/); the folder rules below
// that need no system call are shared.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace olvary::platform {

// Replaces `path` with `text` in one step: a temporary "<name>.<pid>.tmp" in
// the same directory is written, synced, given `mode` and renamed over
// `path`; then the directory is synced. A reader never sees half a file; on
// failure the old file stays and the temporary is removed.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text,
                                              unsigned mode);

// Removes the temporary files of `path` that a save left when its process was
// killed: every "<name>.<pid>.tmp" whose process no longer runs, or that
// carries this process's own id. Other files are left alone.
void remove_stale_temporaries(const std::filesystem::path& path,
                              const std::function<bool(long pid)>& is_running);

// True while a process with that id exists.
bool process_is_running(long pid);

// The permission bits of an existing file, for a caller that keeps them.
std::expected<unsigned, std::string> file_mode(const std::filesystem::path& path);

// The whole content of a file; nothing when there is no such file.
std::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path);

// Removes a file; no file is success.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// Like `mkdir -p`; directories made here get `mode`.
std::expected<void, std::string> make_directories(const std::filesystem::path& dir, unsigned mode);

// The running executable as the system names it.
std::expected<std::filesystem::path, std::string> executable_path();

// The user's base directories.
enum class UserDir { Config, Data, Cache };

// The rule alone: the variable ($XDG_CONFIG_HOME, $XDG_DATA_HOME,
// $XDG_CACHE_HOME) when it is an absolute path, else the default below
// `home`; empty when neither is usable.
inline std::filesystem::path user_dir_from(UserDir which, const char* variable, const char* home) {
    // Relative values are invalid by the base-directory rules and ignored.
    if (variable && variable[0] == '/') return variable;
    if (!home || home[0] == '\0') return {};
    switch (which) {
        case UserDir::Config: return std::filesystem::path(home) / ".config";
        case UserDir::Data: return std::filesystem::path(home) / ".local" / "share";
        case UserDir::Cache: return std::filesystem::path(home) / ".cache";
    }
    return {};
}

// The home folder rule alone: $HOME when it is an absolute path, else what
// `account_home` gives (the system's record of the user); empty when neither
// is usable.
inline std::filesystem::path home_dir_from(const char* variable,
                                           const std::function<std::filesystem::path()>& account_home) {
    if (variable && variable[0] == '/') return variable;
    std::filesystem::path account = account_home ? account_home() : std::filesystem::path();
    return account.is_absolute() ? account : std::filesystem::path();
}

// The home folder that the system records for the user running this process
// (the password database; the profile folder on Windows); empty if none.
std::filesystem::path account_home();

// This process's home folder by the rule above.
std::filesystem::path home_dir();

// The same for this process, with the home folder from home_dir().
std::expected<std::filesystem::path, std::string> user_dir(UserDir which);

}  // namespace olvary::platform
