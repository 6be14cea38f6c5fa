/*
 * Judges whether the cookie database can be read, and plans what to do when it cannot.
 * sqlite_header_fault checks the first bytes against the SQLite 3 header rules, and
 * quick_check_fault reads the rows of the integrity check. set_aside_renames and set_aside_message
 * describe moving the damaged file and its companions to ".broken" names, and the line that
 * reports it. No function here touches the disk: the caller reads the header, runs the check,
 * lists which files exist and performs the renames in the order returned.
 */
#include "state/cookie_store.hpp"

#include <algorithm>
#include <array>

namespace olvary::state {

namespace {

// The sixteen bytes include the final zero, so the length is given explicitly. A string_view built
// from the literal alone would stop at the zero and compare only fifteen bytes.
constexpr std::string_view kMagic("SQLite format 3\0", 16);
// The suffixes SQLite appends to the database name for its journal, write-ahead log and
// shared-memory index, in the order the renames are produced.
constexpr std::array<const char*, 3> kCompanions = {"-journal", "-wal", "-shm"};

// Reads a byte as 0 to 255. A plain char may be signed, so bytes from 0x80 up would otherwise turn
// negative and spoil the shifts below.
unsigned byte_at(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

}  // namespace

std::optional<std::string> sqlite_header_fault(std::string_view head) {
    if (head.empty()) return std::nullopt;
    // Only a full header can be judged. A 40-byte file gives "the file is cut short (40 bytes)".
    if (head.size() < kSqliteHeaderSize) return "the file is cut short (" + std::to_string(head.size()) + " bytes)";
    if (head.substr(0, kMagic.size()) != kMagic) return "not an SQLite 3 database";
    // 1 stands for 65536; otherwise a power of two from 512 to 32768.
    const unsigned page = (byte_at(head, 16) << 8) | byte_at(head, 17);
    // Bytes 16 and 17 hold the page size, high byte first. 0x10 0x00 gives 4096, which passes
    // because 4096 & 4095 is 0; 0x03 0x00 gives 768, which fails.
    const bool page_ok = page == 1 || (page >= 512 && page <= 32768 && (page & (page - 1)) == 0);
    if (!page_ok) return "bad page size " + std::to_string(page);
    const unsigned write_version = byte_at(head, 18), read_version = byte_at(head, 19);
    // Bytes 18 and 19 are the write and read format versions; only 1 or 2 is accepted for each.
    if (write_version < 1 || write_version > 2 || read_version < 1 || read_version > 2)
        return "bad file format versions";
    // Payload fractions, fixed by the file format.
    if (byte_at(head, 21) != 64 || byte_at(head, 22) != 32 || byte_at(head, 23) != 32)
        return "bad payload fractions";
    return std::nullopt;
}

std::optional<std::string> quick_check_fault(const std::vector<std::string>& rows) {
    // Exactly one row reading "ok" is healthy. Otherwise each row describes a problem, and only
    // the first becomes the fault.
    if (rows.size() == 1 && rows.front() == "ok") return std::nullopt;
    if (rows.empty()) return "the integrity check gave no answer";
    return rows.front();
}

std::vector<std::pair<std::filesystem::path, std::filesystem::path>> set_aside_renames(
    const std::filesystem::path& database, const std::vector<std::filesystem::path>& exists) {
    // Presence is tested against the caller's list, not the file system, so the result depends
    // only on the arguments.
    auto present = [&](const std::filesystem::path& p) { return std::find(exists.begin(), exists.end(), p) != exists.end(); };
    std::filesystem::path kept = database;
    // Appending to a path extends its file name, so /d/cookies.sqlite becomes
    // /d/cookies.sqlite.broken rather than gaining a new path element.
    kept += ".broken";
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> out;
    for (const char* suffix : kCompanions) {
        std::filesystem::path from = database, to = kept;
        from += suffix;
        to += suffix;
        // With only the -wal file listed, this yields cookies.sqlite-wal to
        // cookies.sqlite.broken-wal, the name SQLite derives from the kept file.
        if (present(from)) out.emplace_back(from, to);
    }
    // Added after every companion. A missing database yields only companion renames, and an empty
    // list yields none.
    if (present(database)) out.emplace_back(database, kept);
    return out;
}

std::string set_aside_message(const std::filesystem::path& database, std::string_view fault) {
    // SQLite's check answers in several lines.
    std::string reason;
    // Each line end becomes one space unless the text so far is empty or already ends in a space.
    // So "row 2\nrow 3" becomes "row 2 row 3", and a leading line end is dropped.
    for (char c : fault) {
        if (c == '\n')
            reason += reason.empty() || reason.ends_with(' ') ? "" : " ";
        else
            reason += c;
    }
    return "olvary: the cookie store " + database.string() + " cannot be read (" + reason +
           "); kept as " + database.filename().string() + ".broken, starting a fresh one (logins are lost)";
}

}  // namespace olvary::state
