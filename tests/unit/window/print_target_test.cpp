// Where printing to a file goes by default.
#include <gtest/gtest.h>

#include "window/print_target.hpp"

namespace olvary::window {
namespace {

// The table pins the fallback order. A usable documents folder wins, then home/Documents when the
// flag says it is there, then home itself. For example, nullopt with false ends at "/home/ann".
TEST(PrintFolder, TheDocumentsFolderElseHomeDocumentsElseHome) {
    using P = std::optional<std::filesystem::path>;
    struct Case {
        // An empty, relative or home-equal entry (even "/home/ann/" with its trailing slash) acts
        // like nullopt in the rows below.
        P documents;
        // Tells print_folder whether home/Documents can be used as the fallback.
        bool home_documents;
        std::filesystem::path folder;
    };
    const std::filesystem::path home = "/home/ann";
    const Case cases[] = {
        {"/home/ann/Dokumente", true, "/home/ann/Dokumente"},
        {"/home/ann/Dokumente", false, "/home/ann/Dokumente"},
        {std::nullopt, true, "/home/ann/Documents"},
        {std::nullopt, false, "/home/ann"},
        // A missing entry reads as the home folder.
        {"/home/ann", true, "/home/ann/Documents"},
        {"/home/ann/", false, "/home/ann"},
        {"", true, "/home/ann/Documents"},
        {"relative/docs", false, "/home/ann"},
    };
    // The streamed values name the failing row, since the EXPECT line alone is the same for every
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(print_folder(c.documents, home, c.home_documents), c.folder)
            << c.documents.value_or("(none)") << " " << c.home_documents;
}

// Separators and control characters become single spaces, spaces and dots are trimmed from the
// ends, ".pdf" is added, and a title with nothing left falls back to "olvary.pdf".
TEST(PrintFileName, NamedAfterThePageAndSafeAsOneFileName) {
    struct Case {
        std::string title, name;
    };
    // 200 bytes is more than kMaxPrintNameBytes, so the name keeps exactly that many before
    // ".pdf".
    const std::string long_title(200, 'a');
    // 119 ASCII bytes then a two-byte character across the cut.
    const std::string across = std::string(119, 'b') + "\xC3\xA9" + "xyz";
    // In the across row the name keeps the 119 'b' bytes and drops the whole two-byte character,
    // never half of it.
    const Case cases[] = {
        {"Inbox – olvary", "Inbox – olvary.pdf"},
        {"", "olvary.pdf"},
        {"   ", "olvary.pdf"},
        {"../../etc/passwd", "etc passwd.pdf"},
        {"a/b\\c", "a b c.pdf"},
        {"line\nbreak\ttab", "line break tab.pdf"},
        {".hidden", "hidden.pdf"},
        {"...", "olvary.pdf"},
        {"ends with dot.", "ends with dot.pdf"},
        {"  padded   title  ", "padded title.pdf"},
        {long_title, std::string(kMaxPrintNameBytes, 'a') + ".pdf"},
        {across, std::string(119, 'b') + ".pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(print_file_name(c.title), c.name) << c.title;
}

}  // namespace
}  // namespace olvary::window
