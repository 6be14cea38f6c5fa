// The files behind a page's download: where they go, the hidden name they are
// written under, and the rename that never replaces a file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace olvary::platform {

// The user's download directory: `special` (GLib's G_USER_DIRECTORY_DOWNLOAD)
// unless it is unset, relative or the home directory itself, else
// <home>/Downloads.
std::filesystem::path choose_download_directory(const char* special, const std::filesystem::path& home);

// choose_download_directory for this user.
std::filesystem::path user_download_directory();

// Creates the directory when missing and a new empty hidden file in it that
// no other file had; returns its name.
std::expected<std::string, std::string> create_download_temporary(const std::filesystem::path& dir);

// Renames the temporary file to the first of `wanted`, "wanted (1)", ... that
// does not exist, without ever replacing one; returns the name it got.
std::expected<std::string, std::string> place_download(const std::filesystem::path& dir, const std::string& temporary,
                                                       const std::string& wanted);

// Removes a temporary file and whatever the engine kept beside it.
void remove_download_temporary(const std::filesystem::path& dir, const std::string& temporary);

// Removes the temporaries an earlier run could not finish (it was killed).
void remove_download_leftovers(const std::filesystem::path& dir);

}  // namespace olvary::platform
