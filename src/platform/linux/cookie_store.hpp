// The check of the cookie database before the web view's network process
// opens it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace olvary::platform {

// Why the SQLite database at `file` cannot be read (a bad header, or what
// SQLite's quick check or opening it reported); nothing for a good or a
// missing file.
std::optional<std::string> sqlite_database_fault(const std::filesystem::path& file);

// A database that cannot be read is moved aside (with its journal files),
// with one line on the error stream; the caller then lets a fresh one be made.
// Returns whether it was moved.
bool set_aside_unreadable_database(const std::filesystem::path& file);

}  // namespace olvary::platform
