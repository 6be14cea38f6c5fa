#include "platform/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace olvary::platform;

class MakeDirectories : public ::testing::Test {
protected:
    fs::path dir;
    mode_t old_umask = 0;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "olvary-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        old_umask = ::umask(022);
    }
    void TearDown() override {
        ::umask(old_umask);
        fs::remove_all(dir);
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

// Every folder made on the way gets the mode asked for: a private folder's
// new parents are private too; the downloads folder is the usual 0755.
TEST_F(MakeDirectories, EveryFolderMadeGetsTheMode) {
    for (unsigned mode : {0700u, 0755u}) {
        const fs::path top = dir / ("m" + std::to_string(mode));
        ASSERT_TRUE(make_directories(top / "a" / "b", mode));
        for (const fs::path& p : {top, top / "a", top / "a" / "b"}) EXPECT_EQ(mode_of(p), mode) << p;
    }
}

// An existing folder is success and keeps its mode (the instance place
// tightens its own afterwards); a file where a folder should be is an error
// naming the path.
TEST_F(MakeDirectories, ExistingFoldersAreKeptAndFilesInTheWayAreErrors) {
    fs::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0755);
    ASSERT_TRUE(make_directories(dir / "open", 0700));
    EXPECT_EQ(mode_of(dir / "open"), 0755u);
    ASSERT_TRUE(make_directories(dir / "open" / "new", 0700));
    EXPECT_EQ(mode_of(dir / "open" / "new"), 0700u);

    std::ofstream(dir / "file") << "x";
    for (const fs::path& p : {dir / "file", dir / "file" / "below"}) {
        auto made = make_directories(p, 0700);
        ASSERT_FALSE(made) << p;
        EXPECT_NE(made.error().find((dir / "file").string()), std::string::npos) << made.error();
    }
}

}  // namespace
