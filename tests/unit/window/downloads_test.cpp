#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/downloads.hpp"

namespace olvary::window {
namespace {

TEST(DownloadName, StaysOneHarmlessNameInsideTheDirectory) {
    struct Case {
        std::string suggested;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "report.pdf"},
        {"My Report (final).pdf", "My Report (final).pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"/etc/shadow", "shadow"},
        {"dir/", "download"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"...", "download"},
        {".bashrc", "bashrc"},
        {"  name.txt  ", "name.txt"},
        {"trailing.", "trailing"},
        {std::string("nul\0name.txt", 12), "nul_name.txt"},
        {"tab\there\nnew\rline.txt", "tab_here_new_line.txt"},
        {"del\x7f.txt", "del_.txt"},
        {"c1\xc2\x85x.txt", "c1_x.txt"},
        {"evil\xe2\x80\xaetxt.exe", "evil_txt.exe"},
        {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
    std::string stem;
    for (int i = 0; i < 150; ++i) stem += "\xc3\xa9";  // 300 bytes
    const std::string name = sanitize_download_name(stem + ".tar.gz");
    EXPECT_LE(name.size(), 200u);
    EXPECT_TRUE(name.ends_with("\xc3\xa9.tar.gz")) << name;
    EXPECT_EQ(name, sanitize_download_name(name));  // stable
}

TEST(DownloadName, NumberedNamesGoBeforeTheExtension) {
    struct Case {
        std::string name;
        unsigned n;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 2, "report (2).pdf"},
        {"README", 3, "README (3)"},
        {"archive.tar.gz", 1, "archive (1).tar.gz"},
        {"ARCHIVE.TAR.XZ", 1, "ARCHIVE (1).TAR.XZ"},
        {"a.b.c", 1, "a.b (1).c"},
        {"photo (1).jpg", 1, "photo (1) (1).jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.expected);
}

TEST(DownloadName, TemporariesAreTellable) {
    EXPECT_TRUE(is_download_temporary(".olvary-download-a1B2c3.part"));
    EXPECT_FALSE(is_download_temporary("olvary-download-a1B2c3.part"));
    EXPECT_FALSE(is_download_temporary("report.pdf"));
    // A sanitised name can never look like one.
    EXPECT_FALSE(is_download_temporary(sanitize_download_name(".olvary-download-x.part")));
}

TEST(SaveInsteadOfShowing, OnlyATopLevelFileTheViewCannotShow) {
    struct Case {
        const char* name;
        ShownResponse response;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"zip at the top level", {true, false, 200}, true},
        {"partial content", {true, false, 206}, true},
        {"a page the view shows", {true, true, 200}, false},
        {"in a frame", {false, false, 200}, false},
        {"no content", {true, false, 204}, false},
        {"reset content", {true, false, 205}, false},
        {"an error page of another type", {true, false, 404}, false},
        {"a server error", {true, false, 500}, false},
        {"no status (not http)", {true, false, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(save_instead_of_showing(c.response), c.saved) << c.name;
}

}  // namespace
}  // namespace olvary::window
