// Windows-only parts of the file helper (platform/files.hpp), which
// files.cpp implements for Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace olvary::platform {

// The roaming application-data folder (FOLDERID_RoamingAppData) joined with
// the identifier: the window-state file's directory. Nothing when the
// known-folder service has no answer.
std::optional<std::filesystem::path> state_directory(std::string_view identifier);

// `path` in extended-length form ("\\?\C:\..." or "\\?\UNC\server\..."),
// so that file calls are not cut at 260 characters; relative and already
// prefixed paths come back as they are.
std::wstring extended_length_path(const std::filesystem::path& path);

}  // namespace olvary::platform
