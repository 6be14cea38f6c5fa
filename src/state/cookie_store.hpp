// The web profile's cookie database ($XDG_DATA_HOME/<identifier>/cookies.sqlite)
// is checked before the web view opens it: one that cannot be read is kept
// beside as "<name>.broken" and a fresh one is started, so that damage costs
// one login rather than every login from then on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olvary::state {

inline constexpr const char* kCookieStoreName = "cookies.sqlite";

// Bytes of the file's start that header_fault looks at.
inline constexpr std::size_t kSqliteHeaderSize = 100;

// Why the first bytes of a file (up to kSqliteHeaderSize, fewer when the file
// is shorter) are not the header of an SQLite 3 database; nothing for an empty
// file, which SQLite treats as a new database.
std::optional<std::string> sqlite_header_fault(std::string_view head);

// What `PRAGMA quick_check` answered, row by row: nothing when it said "ok".
std::optional<std::string> quick_check_fault(const std::vector<std::string>& rows);

// The renames that keep a database aside: the file itself and those of its
// companion files (rollback journal, write-ahead log and its index) that
// `exists` names, each to the ".broken" name that SQLite would pair with the
// kept file. The database comes last, so that an interrupted move never
// leaves a journal that belongs to another file beside a fresh database.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> set_aside_renames(
    const std::filesystem::path& database, const std::vector<std::filesystem::path>& exists);

// The one line on the error stream (without its line end).
std::string set_aside_message(const std::filesystem::path& database, std::string_view fault);

}  // namespace olvary::state
