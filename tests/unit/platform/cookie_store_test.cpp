// The cookie database check over real SQLite files: a good database stays,
// a damaged one goes aside with its journal, and a fresh one can be made.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/cookie_store.hpp"

namespace fs = std::filesystem;
using olvary::platform::set_aside_unreadable_database;
using olvary::platform::sqlite_database_fault;

namespace {

// sqlite3_open creates the file when it is absent, so this helper both makes and fills databases.
void exec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A cookie table like libsoup's, with a few hundred rows over several pages.
void make_cookie_db(const fs::path& file) {
    // The 4096-byte page size fixes the offsets the damage cases rely on: page 1 at 0 holds the
    // header and schema, and page 2 at 4096 is the first table's root. The 300 rows, each with an
    // 80-character hex value, spread over several further pages.
    exec(file,
         "PRAGMA page_size=4096; CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, "
         "path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
         "INSERT INTO moz_cookies (name, value, host, path) SELECT 'c'||i, hex(randomblob(40)), 'localhost', '/' FROM n;");
}

// The stream opens in in/out mode, which does not truncate, so the file keeps its size and only
// the given byte range changes.
void overwrite(const fs::path& file, std::streamoff at, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string capture_stderr(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

// mkdtemp gives each test its own directory. SetUp only names cookies.sqlite and does not create
// it, which is what the missing-database check needs.
class CookieStore : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/olvary-cookies-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        db = dir / "cookies.sqlite";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, db;
};

}  // namespace

// In order: a missing file, a healthy database and a zero-length file all report no fault.
// set_aside_unreadable_database returns false, prints nothing and leaves the file untouched.
TEST_F(CookieStore, AGoodOrMissingOrEmptyDatabaseStaysWhereItIs) {
    EXPECT_EQ(sqlite_database_fault(db), std::nullopt);
    EXPECT_EQ(capture_stderr([&] { EXPECT_FALSE(set_aside_unreadable_database(db)); }), "");
    make_cookie_db(db);
    const auto size = fs::file_size(db);
    EXPECT_EQ(sqlite_database_fault(db), std::nullopt);
    EXPECT_EQ(capture_stderr([&] { EXPECT_FALSE(set_aside_unreadable_database(db)); }), "");
    EXPECT_EQ(fs::file_size(db), size);
    EXPECT_FALSE(fs::exists(dir / "cookies.sqlite.broken"));
    std::ofstream(dir / "empty.sqlite").close();
    EXPECT_EQ(sqlite_database_fault(dir / "empty.sqlite"), std::nullopt);
}

TEST_F(CookieStore, DamagedDatabasesAreMovedAsideWithOneLineAndAFreshOneWorks) {
    struct Case {
        const char* name;
        std::streamoff at;
        std::string bytes;
        const char* reason;
    };
    // An empty reason means only that some fault is reported, with its text not checked. The third
    // offset falls inside page 4.
    const Case cases[] = {
        {"header overwritten", 0, std::string(32, 'x'), "not an SQLite 3 database"},
        {"table's root page overwritten", 4096, std::string(64, '\xff'), ""},
        {"a leaf page overwritten in the middle", 4096 * 3 + 10, std::string(200, '\x07'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory is rebuilt each round so that no .broken file from an earlier case
        // remains.
        fs::remove_all(dir);
        fs::create_directories(dir);
        make_cookie_db(db);
        overwrite(db, c.at, c.bytes);
        auto fault = sqlite_database_fault(db);
        ASSERT_TRUE(fault.has_value());
        if (*c.reason) {
            EXPECT_EQ(*fault, c.reason);
        }
        const auto damaged_size = fs::file_size(db);
        std::string err = capture_stderr([&] { EXPECT_TRUE(set_aside_unreadable_database(db)); });
        // Exactly one line goes to stderr, and it names the set-aside file.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cookies.sqlite.broken"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(db));
        ASSERT_TRUE(fs::exists(dir / "cookies.sqlite.broken"));
        // The moved file keeps its size, so the damaged bytes are kept rather than rewritten.
        EXPECT_EQ(fs::file_size(dir / "cookies.sqlite.broken"), damaged_size);
        // Where the damaged one was, a new database can be made and kept.
        make_cookie_db(db);
        EXPECT_EQ(sqlite_database_fault(db), std::nullopt);
    }
}

// The journal is renamed with -journal after the new .broken name, so the pair stays matched.
TEST_F(CookieStore, AJournalGoesWithItsDatabase) {
    make_cookie_db(db);
    overwrite(db, 0, "garbage!");
    std::ofstream(dir / "cookies.sqlite-journal") << "journal";
    (void)capture_stderr([&] { EXPECT_TRUE(set_aside_unreadable_database(db)); });
    EXPECT_FALSE(fs::exists(dir / "cookies.sqlite-journal"));
    EXPECT_TRUE(fs::exists(dir / "cookies.sqlite.broken-journal"));
    EXPECT_TRUE(fs::exists(dir / "cookies.sqlite.broken"));
}
