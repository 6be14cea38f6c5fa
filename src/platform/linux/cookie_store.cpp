/*
 * Checks the cookie database before the network process opens it and, when it is damaged, renames
 * it and its SQLite side files aside. sqlite_database_fault first checks the header bytes through
 * state::sqlite_header_fault, then opens the file with SQLite and runs a one-row quick_check.
 * set_aside_unreadable_database acts on any fault it names, following the renames planned by
 * state::set_aside_renames.
 */
#include "platform/linux/cookie_store.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "state/cookie_store.hpp"

namespace olvary::platform {

std::optional<std::string> sqlite_database_fault(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, counts as no fault.
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot open it";
    std::string head(state::kSqliteHeaderSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (auto fault = state::sqlite_header_fault(head)) return fault;
    // An empty file that the header check accepted ends here as good, without SQLite ever opening
    // it.
    if (head.empty()) return std::nullopt;

    // Read-write, as the network process will open it: a journal left by a
    // killed run is rolled back here rather than counted as damage.
    sqlite3* db = nullptr;
    std::optional<std::string> fault;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and that handle carries the
        // reason.
        fault = db ? sqlite3_errmsg(db) : "cannot open it";
    } else {
        // Waits up to a second for a lock held by another connection instead of failing at once.
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* stmt = nullptr;
        // quick_check reads every page once (no index cross-check): enough
        // to find what the cookie jar would trip over.
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
            fault = sqlite3_errmsg(db);
        } else {
            std::vector<std::string> rows;
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                if (const unsigned char* text = sqlite3_column_text(stmt, 0))
                    rows.emplace_back(reinterpret_cast<const char*>(text));
            // Rows with NULL text are skipped; a step that stops on anything but SQLITE_DONE
            // reports SQLite's message instead of the rows.
            fault = rc == SQLITE_DONE ? state::quick_check_fault(rows) : std::optional<std::string>(sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
    }
    // Reached on every path; SQLite accepts a null handle here, as it does a null statement in
    // finalize.
    sqlite3_close(db);
    return fault;
}

bool set_aside_unreadable_database(const std::filesystem::path& file) {
    auto fault = sqlite_database_fault(file);
    if (!fault) return false;
    std::vector<std::filesystem::path> present;
    // The main file and each side file that exists; only those present are handed to the planner.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path p = file;
        p += suffix;
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) present.push_back(p);
    }
    for (const auto& [from, to] : state::set_aside_renames(file, present)) {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        // The first failed rename stops the loop and returns false; renames already done stay
        // done.
        if (ec) {
            std::fprintf(stderr, "olvary: the cookie store %s cannot be read (%s), and moving it aside failed: %s\n",
                         file.c_str(), fault->c_str(), ec.message().c_str());
            std::fflush(stderr);
            return false;
        }
    }
    std::fprintf(stderr, "%s\n", state::set_aside_message(file, *fault).c_str());
    std::fflush(stderr);
    return true;
}

}  // namespace olvary::platform
