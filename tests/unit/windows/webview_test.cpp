// The WebView2 host's portable decisions: the profile folder, the start-up
// failure text, the bridge message built from the runtime's sender address,
// and the balloon's cut.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "windows/webview.hpp"

namespace {

using namespace olvary::windows;

struct FolderCase {
    const char* name;
    std::u16string local;
    std::optional<std::u16string> folder;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class WebViewDataFolder : public ::testing::TestWithParam<FolderCase> {};

// The identifier is joined to LocalAppData with one separator, however many trailing separators
// the base has. An empty, relative or drive-relative base gives nullopt instead of a folder.
TEST_P(WebViewDataFolder, IsTheIdentifierUnderLocalAppData) {
    EXPECT_EQ(webview_data_folder(GetParam().local, "com.olvary.desktop"), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    , WebViewDataFolder,
    ::testing::Values(
        FolderCase{"Drive", u"C:\\Users\\ana\\AppData\\Local", u"C:\\Users\\ana\\AppData\\Local\\com.olvary.desktop"},
        FolderCase{"TrailingSeparators", u"C:\\Users\\ana\\AppData\\Local\\\\", u"C:\\Users\\ana\\AppData\\Local\\com.olvary.desktop"},
        FolderCase{"DriveRoot", u"D:\\", u"D:\\com.olvary.desktop"},
        FolderCase{"Unc", u"\\\\server\\home\\local", u"\\\\server\\home\\local\\com.olvary.desktop"},
        FolderCase{"Empty", u"", std::nullopt},
        FolderCase{"Relative", u"AppData\\Local", std::nullopt},
        FolderCase{"DriveRelative", u"C:AppData", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebViewStartFailure, NamesTheRuntimeAndTheCode) {
    // The missing-runtime code gets its own "not installed" wording. Each message shows the code
    // as 0x and eight hex digits.
    const std::string missing = webview_start_failure(kRuntimeNotFound);
    EXPECT_NE(missing.find("WebView2 Runtime is not installed"), std::string::npos) << missing;
    EXPECT_NE(missing.find("0x80070002"), std::string::npos) << missing;
    const std::string other = webview_start_failure(0x80004005);
    EXPECT_NE(other.find("WebView2 Runtime could not start"), std::string::npos) << other;
    EXPECT_NE(other.find("0x80004005"), std::string::npos) << other;
    EXPECT_EQ(other.find("not installed"), std::string::npos) << other;
}

struct SourceCase {
    const char* name;
    std::string source;
    std::string origin;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class BridgeMessage : public ::testing::TestWithParam<SourceCase> {};

// The page text is carried whole as the string "request", beside the sender's full address and its
// origin. The id is copied from the page JSON to the front, so a reply can be matched without
// parsing the request.
TEST_P(BridgeMessage, TakesAddressAndOriginFromTheSender) {
    const std::string page = R"({"id":7,"cmd":"notify","args":{"title":"t"}})";
    auto text = bridge_message(page, GetParam().source);
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->starts_with("{\"id\":7,")) << *text;
    auto json = nlohmann::json::parse(*text);
    EXPECT_EQ(json["request"], page);
    EXPECT_EQ(json["url"], GetParam().source);
    EXPECT_EQ(json["origin"], GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    , BridgeMessage,
    ::testing::Values(SourceCase{"WebApp", "https://app.olvary.com/app?x=1", "https://app.olvary.com"},
                      SourceCase{"PortKept", "http://127.0.0.1:4000/app", "http://127.0.0.1:4000"},
                      SourceCase{"Foreign", "https://evil.example/page", "https://evil.example"},
                      SourceCase{"Data", "data:text/html,<p>x", "null"},
                      SourceCase{"AboutBlank", "about:blank", "null"},
                      SourceCase{"Unparsable", "not a url", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeMessageLimits, PageTextWithoutIdOrTooLong) {
    auto no_id = bridge_message(R"({"cmd":"notify"})", "https://a.example/");
    ASSERT_TRUE(no_id);
    EXPECT_FALSE(nlohmann::json::parse(*no_id).contains("id"));
    // Page text of 1 MiB plus one byte (1048577) produces no message at all.
    EXPECT_FALSE(bridge_message(std::string(1024 * 1024 + 1, 'x'), "https://a.example/"));
}

struct BalloonCase {
    const char* name;
    std::string text;
    std::size_t units;
    std::u16string expected;
};
void PrintTo(const BalloonCase& c, std::ostream* os) { *os << c.name; }

class BalloonText : public ::testing::TestWithParam<BalloonCase> {};

// The UTF-8 text is converted to UTF-16 and cut so it fits the units, with one U+2026 unit
// standing for what was dropped. For example, "hello!" in 5 keeps four letters and adds the
// ellipsis.
TEST_P(BalloonText, FitsTheUnitsWithAnEllipsis) {
    const auto& c = GetParam();
    const std::u16string got = balloon_text(c.text, c.units);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    , BalloonText,
    ::testing::Values(BalloonCase{"Fits", "hello", 5, u"hello"},
                      BalloonCase{"OneOver", "hello!", 5, u"hell\u2026"},
                      BalloonCase{"TitleLimit", std::string(64, 'a'), kBalloonTitleUnits,
                                  std::u16string(62, u'a') + u"\u2026"},
                      // U+1F642 is two units: the pair is never split.
                      BalloonCase{"PairAtCut", "abc\xF0\x9F\x99\x82xyz", 5, u"abc\u2026"},
                      BalloonCase{"PairBeforeCut", "ab\xF0\x9F\x99\x82xyz", 5, u"ab\U0001F642\u2026"},
                      BalloonCase{"NoRoom", "abc", 0, u""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct KeyCase {
    const char* name;
    unsigned key;
    bool ctrl, shift, alt;
    ViewKey expected;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ViewKeys : public ::testing::TestWithParam<KeyCase> {};

// Ctrl is required for everything except bare F5. Alt cancels every mapping. Shift is tolerated
// for Ctrl+plus, but Ctrl+Shift+W maps to nothing.
TEST_P(ViewKeys, MapToTheWindowsOwnActions) {
    const auto& c = GetParam();
    EXPECT_EQ(view_key(c.key, c.ctrl, c.shift, c.alt), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , ViewKeys,
    ::testing::Values(KeyCase{"CtrlPlus", 0xBB, true, false, false, ViewKey::ZoomIn},
                      KeyCase{"CtrlShiftPlus", 0xBB, true, true, false, ViewKey::ZoomIn},
                      KeyCase{"CtrlNumpadAdd", 0x6B, true, false, false, ViewKey::ZoomIn},
                      KeyCase{"CtrlMinus", 0xBD, true, false, false, ViewKey::ZoomOut},
                      KeyCase{"CtrlNumpadSubtract", 0x6D, true, false, false, ViewKey::ZoomOut},
                      KeyCase{"CtrlZero", '0', true, false, false, ViewKey::ZoomReset},
                      KeyCase{"CtrlNumpadZero", 0x60, true, false, false, ViewKey::ZoomReset},
                      KeyCase{"F5", 0x74, false, false, false, ViewKey::Reload},
                      KeyCase{"CtrlR", 'R', true, false, false, ViewKey::Reload},
                      KeyCase{"CtrlW", 'W', true, false, false, ViewKey::Close},
                      KeyCase{"CtrlQ", 'Q', true, false, false, ViewKey::Quit},
                      KeyCase{"PlainPlus", 0xBB, false, false, false, ViewKey::None},
                      KeyCase{"PlainR", 'R', false, false, false, ViewKey::None},
                      KeyCase{"AltF5", 0x74, false, false, true, ViewKey::None},
                      KeyCase{"CtrlAltQ", 'Q', true, false, true, ViewKey::None},
                      KeyCase{"CtrlShiftW", 'W', true, true, false, ViewKey::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
