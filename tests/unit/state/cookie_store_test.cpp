// The cookie database check's decisions: which headers are SQLite's, what a
// quick check's answer means, and which files a move aside renames.
#include <gtest/gtest.h>

#include <string>

#include "state/cookie_store.hpp"

namespace cs = olvary::state;

namespace {

// A header as SQLite 3.40 writes it for a 4096-byte page.
std::string good_header() {
    // Offsets follow SQLite's format: a 16-byte magic ending in NUL, the page size big-endian at
    // 16–17 (0x1000 = 4096), read and write versions 1 at 18–19, and payload fractions 64, 32, 32
    // at 21–23.
    std::string h(100, '\0');
    h.replace(0, 16, std::string("SQLite format 3\0", 16));
    h[16] = 0x10;
    h[17] = 0x00;
    h[18] = h[19] = 1;
    h[21] = 64;
    h[22] = h[23] = 32;
    return h;
}

// replace swaps exactly bytes.size() characters, so the header keeps its length while the bytes
// from `at` change.
std::string with(std::string h, std::size_t at, std::string bytes) {
    h.replace(at, bytes.size(), bytes);
    return h;
}

}  // namespace

TEST(SqliteHeader, AcceptsWhatSqliteWritesAndNamesEachFault) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::string> fault;
    };
    // The page size is read big-endian, so \x10\x01 is 4097 and \x01\x00 is 256, while \x00\x01
    // stands for 65536 and passes; an empty header means a new database, not one cut short.
    const Case cases[] = {
        {"empty file: a new database", "", std::nullopt},
        {"4096-byte pages", good_header(), std::nullopt},
        {"65536-byte pages are written as 1", with(good_header(), 16, std::string("\x00\x01", 2)), std::nullopt},
        {"512-byte pages, WAL versions", with(with(good_header(), 16, std::string("\x02\x00", 2)), 18, "\x02\x02"),
         std::nullopt},
        {"cut short", good_header().substr(0, 40), "the file is cut short (40 bytes)"},
        {"overwritten magic", with(good_header(), 0, "XXXXXXXX"), "not an SQLite 3 database"},
        {"text file", std::string(100, 'a'), "not an SQLite 3 database"},
        {"page size not a power of two", with(good_header(), 16, std::string("\x10\x01", 2)), "bad page size 4097"},
        {"page size below 512", with(good_header(), 16, std::string("\x01\x00", 2)), "bad page size 256"},
        {"page size zero", with(good_header(), 16, std::string("\x00\x00", 2)), "bad page size 0"},
        {"format version 3", with(good_header(), 18, "\x03"), "bad file format versions"},
        {"format version 0", with(good_header(), 19, std::string("\x00", 1)), "bad file format versions"},
        {"payload fraction", with(good_header(), 21, "\x40\x40"), "bad payload fractions"},
    };
    for (const auto& c : cases) EXPECT_EQ(cs::sqlite_header_fault(c.head), c.fault) << c.name;
}

TEST(QuickCheck, OnlyALoneOkIsGood) {
    EXPECT_EQ(cs::quick_check_fault({"ok"}), std::nullopt);
    EXPECT_EQ(cs::quick_check_fault({"*** in database main ***\nPage 2: btreeInitPage() returns error code 11"}),
              "*** in database main ***\nPage 2: btreeInitPage() returns error code 11");
    // A fault line followed by "ok" is still a fault; an empty answer is a fault of its own.
    EXPECT_EQ(cs::quick_check_fault({"row 3 missing from index x", "ok"}), "row 3 missing from index x");
    EXPECT_EQ(cs::quick_check_fault({}), "the integrity check gave no answer");
}

TEST(SetAside, RenamesThePresentFilesToPairedBrokenNamesDatabaseLast) {
    const std::filesystem::path db = "/d/cookies.sqlite";
    using Renames = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
    // Each present companion file of this database is renamed with .broken placed before its
    // suffix, so it stays paired with the database's new name; WAL comes before shm and the
    // database itself last.
    EXPECT_EQ(cs::set_aside_renames(db, {db}), (Renames{{db, "/d/cookies.sqlite.broken"}}));
    EXPECT_EQ(cs::set_aside_renames(db, {db, "/d/cookies.sqlite-journal"}),
              (Renames{{"/d/cookies.sqlite-journal", "/d/cookies.sqlite.broken-journal"},
                       {db, "/d/cookies.sqlite.broken"}}));
    EXPECT_EQ(cs::set_aside_renames(db, {"/d/cookies.sqlite-shm", db, "/d/cookies.sqlite-wal"}),
              (Renames{{"/d/cookies.sqlite-wal", "/d/cookies.sqlite.broken-wal"},
                       {"/d/cookies.sqlite-shm", "/d/cookies.sqlite.broken-shm"},
                       {db, "/d/cookies.sqlite.broken"}}));
    // Files of other databases are not touched.
    EXPECT_EQ(cs::set_aside_renames(db, {"/d/other.sqlite-journal"}), Renames{});
}

TEST(SetAside, OneLineNamesTheFileTheFaultAndTheKeptName) {
    const std::string line = cs::set_aside_message("/d/cookies.sqlite", "not an SQLite 3 database");
    EXPECT_EQ(line,
              "olvary: the cookie store /d/cookies.sqlite cannot be read (not an SQLite 3 database); kept as "
              "cookies.sqlite.broken, starting a fresh one (logins are lost)");
    // The fault's newline becomes a space so the message stays one line, and the kept name is the
    // file name alone plus .broken.
    EXPECT_EQ(cs::set_aside_message("/d/c", "*** in database main ***\nPage 2: btreeInitPage() returns error code 11"),
              "olvary: the cookie store /d/c cannot be read (*** in database main *** Page 2: btreeInitPage() returns "
              "error code 11); kept as c.broken, starting a fresh one (logins are lost)");
}
