/*
 * Tests the download file helpers. create_download_temporary makes a uniquely named hidden file in
 * a folder, creating the folder first if needed. place_download moves that temporary to the wanted
 * name, counting up " (n)" before the extension while the name is taken. remove_download_temporary
 * deletes a temporary along with its .wkdownload partner. remove_download_leftovers clears stray
 * temporaries at startup. choose_download_directory picks the folder.
 */
#include "platform/linux/download_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace olvary::platform;

class DownloadFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "olvary-dl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> names() {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    // Runs the full path for one download: make a temporary, fill it, then place it. The names are
    // relative to dir. It returns the name given to the file, or an empty string on failure so the
    // test can go on and show the mismatch.
    std::string downloaded(const std::string& wanted, const std::string& text) {
        auto temporary = create_download_temporary(dir);
        EXPECT_TRUE(temporary.has_value());
        write(dir / *temporary, text);
        auto placed = place_download(dir, *temporary, wanted);
        EXPECT_TRUE(placed.has_value()) << (placed ? "" : placed.error());
        return placed.value_or("");
    }
};

// Counting starts at 1 with the number placed before the extension. An existing file, or a name
// taken by an earlier download, is never overwritten.
TEST_F(DownloadFiles, NeverReplacesAFileAndCountsUp) {
    write(dir / "report.pdf", "the user's own file");
    EXPECT_EQ(downloaded("report.pdf", "first"), "report (1).pdf");
    EXPECT_EQ(downloaded("report.pdf", "second"), "report (2).pdf");
    EXPECT_EQ(downloaded("other.txt", "third"), "other.txt");
    EXPECT_EQ(read(dir / "report.pdf"), "the user's own file");
    EXPECT_EQ(read(dir / "report (1).pdf"), "first");
    EXPECT_EQ(read(dir / "report (2).pdf"), "second");
    EXPECT_EQ(names(), (std::set<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf", "other.txt"}));
}

// The link points nowhere, yet its name still counts as taken, so any entry with that name blocks
// it and not only a file that can be opened.
TEST_F(DownloadFiles, ANameTakenByADirectoryOrLinkIsSkippedToo) {
    fs::create_directory(dir / "data.csv");
    fs::create_symlink("/nonexistent", dir / "data (1).csv");
    EXPECT_EQ(downloaded("data.csv", "x"), "data (2).csv");
    EXPECT_TRUE(fs::is_directory(dir / "data.csv"));
    EXPECT_TRUE(fs::is_symlink(dir / "data (1).csv"));
}

TEST_F(DownloadFiles, TemporariesAreHiddenNewAndCleanedUp) {
    // The three missing parent folders are created before the temporary is made in them.
    auto a = create_download_temporary(dir / "made" / "on" / "demand");
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(fs::exists(dir / "made" / "on" / "demand" / *a));
    auto b = create_download_temporary(dir);
    auto c = create_download_temporary(dir);
    ASSERT_TRUE(b && c);
    EXPECT_NE(*b, *c);
    // rfind with position 0 succeeds only for a prefix match, so this checks that the name starts
    // with the hidden prefix.
    EXPECT_EQ(b->rfind(".olvary-download-", 0), 0u) << *b;
    write(dir / (*b + ".wkdownload"), "partial");
    // Removing b also takes its .wkdownload partner, while c and the made folder stay.
    remove_download_temporary(dir, *b);
    EXPECT_EQ(names(), (std::set<std::string>{"made", *c}));
}

TEST_F(DownloadFiles, TemporariesAndTheFilesMadeFromThemFollowTheUmask) {
    // The engine can write a download into the temporary itself (a saved
    // image does), so its mode is the one the user sees.
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& [mask, want] : cases) {
        SCOPED_TRACE(mask);
        // The umask is changed only around the creation and restored at once, so the final mode
        // must be set when the temporary is made and then carried over by place_download.
        const mode_t before = ::umask(mask);
        auto temporary = create_download_temporary(dir);
        ::umask(before);
        ASSERT_TRUE(temporary.has_value()) << temporary.error();
        auto placed = place_download(dir, *temporary, "picture.svg");
        ASSERT_TRUE(placed.has_value()) << placed.error();
        struct stat st {};
        ASSERT_EQ(::stat((dir / *placed).c_str(), &st), 0);
        // For example, with umask 022 the mode is 0666 with 022 cleared, giving 0644.
        EXPECT_EQ(st.st_mode & 0777, want);
        fs::remove(dir / *placed);
    }
}

// Only regular files with the download prefix go, including a .part.wkdownload partner. A folder
// with that prefix and any other hidden or visible file remain.
TEST_F(DownloadFiles, LeftoversOfAKilledRunGoOnlyThey) {
    write(dir / ".olvary-download-abc123.part", "x");
    write(dir / ".olvary-download-abc123.part.wkdownload", "x");
    write(dir / "keep.txt", "mine");
    write(dir / ".hidden", "mine");
    fs::create_directory(dir / ".olvary-download-notafile.part");
    remove_download_leftovers(dir);
    EXPECT_EQ(names(), (std::set<std::string>{"keep.txt", ".hidden", ".olvary-download-notafile.part"}));
}

// An absolute path other than home is used as given. Null, empty, relative and home itself, with
// or without a trailing slash, all fall back to home/Downloads.
TEST(DownloadDirectory, UserDirectoryUnlessUnsetRelativeOrHome) {
    const fs::path home = "/home/ann";
    EXPECT_EQ(choose_download_directory("/home/ann/Incoming", home), fs::path("/home/ann/Incoming"));
    EXPECT_EQ(choose_download_directory(nullptr, home), fs::path("/home/ann/Downloads"));
    EXPECT_EQ(choose_download_directory("", home), fs::path("/home/ann/Downloads"));
    EXPECT_EQ(choose_download_directory("Incoming", home), fs::path("/home/ann/Downloads"));
    EXPECT_EQ(choose_download_directory("/home/ann", home), fs::path("/home/ann/Downloads"));
    EXPECT_EQ(choose_download_directory("/home/ann/", home), fs::path("/home/ann/Downloads"));
}

}  // namespace
