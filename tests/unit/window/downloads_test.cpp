#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

}  // namespace
}  // namespace olvary::window

namespace olvary::window {
namespace {

using std::chrono::milliseconds;

TEST(DownloadProgressText, AfterAFewSecondsAsShareOrSoFar) {
    struct Case {
        DownloadProgress progress;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {{milliseconds(2999), 500, 1000}, std::nullopt},
        {{milliseconds(3000), 500, 1000}, "50% of 1.0 kB"},
        {{milliseconds(5000), 0, 12'345'678}, "0% of 12.3 MB"},
        {{milliseconds(5000), 12'345'677, 12'345'678}, "99% of 12.3 MB"},
        {{milliseconds(5000), 1'500'000, 0}, "1.5 MB so far"},
        {{milliseconds(5000), 2000, 1000}, "2.0 kB so far"},  // the server's length was wrong
        {{milliseconds(9000), 1, 0}, "1 byte so far"},
    };
    for (const Case& c : cases) EXPECT_EQ(progress_text(c.progress), c.want) << c.progress.received;
}

TEST(DownloadProgressText, SizesRoundUpIntoTheNextUnit) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 bytes"},          {999, "999 bytes"},       {1000, "1.0 kB"},
        {999'949, "999.9 kB"},   {999'960, "1.0 MB"},      {4'000'000'000, "4.0 GB"},
        {1'234'000'000'000'000, "1234.0 TB"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(size_text(bytes), want) << bytes;
}

TEST(DownloadOpen, ProgramsAreNeverOpenedFromANotification) {
    // `types`: what the content sniffing says the file is, parents included.
    struct Case {
        const char* name;
        std::vector<std::string> types;
        bool want;
    };
    const Case cases[] = {
        {"report.pdf", {"application/pdf"}, true},
        {"notes.txt", {"text/plain"}, true},
        {"photo.JPG", {"image/jpeg"}, true},
        {"archive.tar.gz", {"application/x-compressed-tar", "application/gzip"}, true},
        {"tool", {"application/x-executable"}, false},
        {"tool", {"application/x-pie-executable", "application/x-executable"}, false},
        {"setup.exe", {"application/x-ms-dos-executable"}, false},
        {"install.sh", {"application/x-shellscript", "text/plain"}, false},
        {"launcher.desktop", {"application/x-desktop", "text/plain"}, false},
        {"app.jar", {"application/x-java-archive", "application/zip"}, false},
        // The content claims to be plain text, the name says script: no.
        {"run.SH", {"text/plain"}, false},
        {"Game.AppImage", {"application/octet-stream"}, false},
        {"invoice.pdf.desktop", {"text/plain"}, false},
    };
    for (const Case& c : cases) {
        auto is_a = [&](std::string_view type) {
            return std::find(c.types.begin(), c.types.end(), std::string(type)) != c.types.end();
        };
        EXPECT_EQ(may_open_download(c.name, is_a), c.want) << c.name;
    }
}

}  // namespace
}  // namespace olvary::window
