/*
 * Tests the download helpers: turning a suggested name into a single plain file name, numbering
 * colliding names, spotting the download's own temporaries, and choosing to save rather than show
 * a response. It also covers the DownloadGate that admits a started download, plus the progress
 * text and open check used afterwards. DownloadGate pairs each download with a response or link
 * click seen for the same URL within kPairing. Otherwise it spends the user's input events from a
 * GestureBudget, and it rate limits the app page's own downloads by kAppBurst and kAppInterval.
 * The other helpers are pure functions checked against tables.
 */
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
    // The 300-byte stem plus 7-byte .tar.gz must be cut to at most 200 bytes. The cut falls on a
    // character boundary, since the name ends in a whole two-byte character, and the extension is
    // kept. Sanitising the result again must change nothing.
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
    // n of 0 leaves the name alone. Otherwise (n) goes before a .tar.gz or .tar.xz pair in any
    // case, else before the last dot, else at the end. An existing (1) is not bumped; a second one
    // is added.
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
    // Only the leading-dot form counts; the same name without the dot is an ordinary file.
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
    // Each response gives, per the case names, top-level, whether the view can show it, and the
    // HTTP status. Only a top-level response the view cannot show, with status 200 or 206, is
    // saved. 204, 205, error statuses and status 0 are not.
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

namespace olvary::window {
namespace {

TEST(DownloadGate, TheAppPageSavesAndFramesNeedTheUser) {
    using namespace std::chrono_literals;
    const auto t0 = DownloadGate::Clock::now();
    const std::string own = "http://localhost:8000/download/report.pdf";
    const std::string framed = "http://127.0.0.1:8000/download/game.exe";
    enum Seen { Nothing, MainResponse, FrameResponse, AppLink, FrameLink, StaleMainResponse };
    struct Case {
        const char* name;
        Seen seen;
        std::string seen_url;
        std::string url;         // the download the engine started
        int inputs;              // the user's input events before it
        bool input_in_app_page;  // where the latest one went
        bool saved;
    } cases[] = {
        {"main frame, no input", MainResponse, own, own, 0, false, true},
        {"app page's download link", AppLink, own, own, 0, false, true},
        {"sub-frame response, no input", FrameResponse, framed, framed, 0, false, false},
        {"frame's scripted link, no input", FrameLink, framed, framed, 0, false, false},
        {"frame's link after a click in it", FrameLink, framed, framed, 1, false, true},
        {"frame's link after a click in the app page", FrameLink, framed, framed, 1, true, false},
        {"sub-frame response after a click in it", FrameResponse, framed, framed, 1, false, true},
        {"nothing seen, no input", Nothing, "", framed, 0, false, false},
        {"nothing seen, after input", Nothing, "", framed, 1, true, true},
        {"main frame seen for another address", MainResponse, own, framed, 0, false, false},
        {"main frame seen too long ago", StaleMainResponse, framed, framed, 0, false, false},
    };
    // A main-frame response or app-page link seen for the same URL within kPairing saves with no
    // input. A frame's response or link needs an input that did not land in the app page. A
    // download nothing announced needs any input. A record for another URL, or one older than
    // kPairing, counts for nothing. A refusal always carries a reason; a save never does.
    for (const auto& c : cases) {
        DownloadGate gate;
        GestureBudget gestures;
        for (int i = 0; i < c.inputs; ++i) gestures.note_input();
        switch (c.seen) {
            case Nothing: break;
            case MainResponse: gate.response(c.seen_url, true, t0); break;
            case FrameResponse: gate.response(c.seen_url, false, t0); break;
            case AppLink: gate.link_clicked(c.seen_url, true, t0); break;
            case FrameLink: gate.link_clicked(c.seen_url, false, t0); break;
            // One millisecond past the pairing window, so the record has expired.
            case StaleMainResponse: gate.response(c.seen_url, true, t0 - DownloadGate::kPairing - 1ms); break;
        }
        auto verdict = gate.admit(c.url, c.input_in_app_page, gestures, t0);
        EXPECT_EQ(verdict.save, c.saved) << c.name;
        EXPECT_EQ(verdict.reason.empty(), c.saved) << c.name;
    }
}

TEST(DownloadGate, OnePerInputAndTheAppPageAtItsPace) {
    using namespace std::chrono_literals;
    const auto t0 = DownloadGate::Clock::now();
    DownloadGate gate;
    GestureBudget gestures;
    const std::string framed = "blob:http://127.0.0.1:8000/5f1c";
    gestures.note_input();
    // Three clicks are recorded, but the single input admits one download, and the next two find
    // the budget spent.
    for (int i = 0; i < 3; ++i) gate.link_clicked(framed, false, t0);
    EXPECT_TRUE(gate.admit(framed, false, gestures, t0).save);
    EXPECT_FALSE(gate.admit(framed, false, gestures, t0).save);
    EXPECT_FALSE(gate.admit(framed, false, gestures, t0).save);

    int saved = 0;
    // Fifty app-page downloads 100 ms apart, each announced by a main-frame response, span 4900 ms
    // from first to last.
    for (int i = 0; i < 50; ++i) {
        auto at = t0 + std::chrono::milliseconds(i * 100);
        gate.response("http://localhost:8000/download/" + std::to_string(i), true, at);
        saved += gate.admit("http://localhost:8000/download/" + std::to_string(i), false, gestures, at).save;
    }
    // Five seconds of a download loop: the burst, then one every interval.
    EXPECT_EQ(saved, DownloadGate::kAppBurst + 4900 / DownloadGate::kAppInterval.count());
}

using std::chrono::milliseconds;

TEST(DownloadProgressText, AfterAFewSecondsAsShareOrSoFar) {
    struct Case {
        DownloadProgress progress;
        std::optional<std::string> want;
    };
    // DownloadProgress holds elapsed time, bytes received and expected total. Nothing is shown
    // before 3000 ms. The share rounds down, so one byte short shows 99%. A zero total, or one
    // smaller than what arrived, switches to the so-far form.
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
    // Units step by 1000, shown with one decimal. 999,949 bytes is 999.949 kB, shown as 999.9 kB.
    // 999,960 would round to 1000.0 kB, so it moves up to 1.0 MB. TB is the top unit, so larger
    // sizes just grow its number.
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
    // Programs, scripts, desktop launchers and Java archives are refused by sniffed type, parents
    // included. A name whose last extension marks a script, an AppImage or a launcher is refused
    // in any letter case, even when the content looks like text.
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
        // is_a answers from this case's listed types only, by exact match.
        auto is_a = [&](std::string_view type) {
            return std::find(c.types.begin(), c.types.end(), std::string(type)) != c.types.end();
        };
        EXPECT_EQ(may_open_download(c.name, is_a), c.want) << c.name;
    }
}

}  // namespace
}  // namespace olvary::window
