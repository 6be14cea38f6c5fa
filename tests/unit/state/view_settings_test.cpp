// The settings file beside the window-state file: what is read from it, what
// a broken file gives, and that writing it loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "state/view_settings.hpp"

namespace fs = std::filesystem;
namespace vs = olvary::state;

namespace {

// Reads the whole file as raw bytes. A missing file gives an empty string.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and writes raw bytes, so the test controls the exact content on disk.
void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Each test gets a fresh directory from mkdtemp under /tmp. file is the settings path, named
// kSettingsFileName, inside it.
class SettingsDir : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/olvary-settings-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        file = dir / vs::kSettingsFileName;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, file;
};

// problem is non-empty whenever the zoom falls back because of the content. unreadable is set only
// when the text is not a JSON object at all.
TEST(ViewSettingsParse, ReadsTheZoomOrFallsBackToTheDefault) {
    struct Case {
        const char* text;
        double zoom;
        bool problem;
        bool unreadable;
    };
    // An integer is accepted as a zoom, and a missing zoom gives 1.0 with no problem. A zoom of
    // the wrong kind, zero, negative or too large gives 1.0 and a problem but keeps the file
    // usable. Broken JSON, empty text, invalid bytes, a non-object top level or trailing text make
    // the file unreadable.
    const Case cases[] = {
        {R"({"zoom": 1.25})", 1.25, false, false},
        {R"({"zoom": 2})", 2.0, false, false},
        {R"({})", 1.0, false, false},
        {R"({"other": [1, 2], "zoom": 0.5})", 0.5, false, false},
        // A bad value: default zoom, the file itself is still usable.
        {R"({"zoom": "1.5"})", 1.0, true, false},
        {R"({"zoom": null})", 1.0, true, false},
        {R"({"zoom": 0})", 1.0, true, false},
        {R"({"zoom": -2})", 1.0, true, false},
        {R"({"zoom": 1e308})", 1.0, true, false},
        // Not a settings file at all.
        {R"({"zoom": 1.25)", 1.0, true, true},
        {"", 1.0, true, true},
        {"\xff\xfe{}", 1.0, true, true},
        {R"([1.25])", 1.0, true, true},
        {R"("zoom")", 1.0, true, true},
        {R"({"zoom": 1.25} trailing)", 1.0, true, true},
    };
    for (const Case& c : cases) {
        auto loaded = vs::parse_settings(c.text);
        EXPECT_DOUBLE_EQ(loaded.settings.zoom, c.zoom) << c.text;
        EXPECT_EQ(!loaded.problem.empty(), c.problem) << c.text;
        EXPECT_EQ(loaded.unreadable, c.unreadable) << c.text;
    }
}

TEST(ViewSettingsParse, MembersItDoesNotKnowAreWrittenBack) {
    // Members other than zoom are kept in members and must survive a serialize and parse round
    // trip next to the changed zoom.
    auto loaded = vs::parse_settings(R"({"theme": "dark", "zoom": 1.1, "nested": {"a": [true]}})");
    loaded.settings.zoom = 1.5;
    auto again = vs::parse_settings(vs::serialize_settings(loaded.settings));
    EXPECT_TRUE(again.problem.empty());
    EXPECT_DOUBLE_EQ(again.settings.zoom, 1.5);
    // members is indexed as JSON, so nested arrays and booleans are compared as values.
    EXPECT_EQ(again.settings.members["theme"], "dark");
    EXPECT_EQ(again.settings.members["nested"]["a"][0], true);
}

// link_schemes maps a scheme to "open" or "refuse". Any other string, or a value that is not a
// string, gives no answer without a problem. A link_schemes that is not an object is a problem,
// yet the file stays readable.
TEST(ViewSettingsSchemes, RemembersAnswersPerSchemeAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::optional<bool> xevil;
        bool problem;
    } cases[] = {
        {R"({"zoom": 1.5})", std::nullopt, false},
        {R"({"link_schemes": {"xevil": "open"}})", true, false},
        {R"({"link_schemes": {"xevil": "refuse", "tel": "open"}})", false, false},
        {R"({"link_schemes": {"xevil": "maybe"}})", std::nullopt, false},
        {R"({"link_schemes": {"xevil": true}})", std::nullopt, false},
        {R"({"link_schemes": ["xevil"]})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto loaded = vs::parse_settings(c.text);
        EXPECT_EQ(vs::remembered_scheme(loaded.settings, "xevil"), c.xevil) << c.text;
        EXPECT_EQ(!loaded.problem.empty(), c.problem) << c.text;
        EXPECT_FALSE(loaded.unreadable) << c.text;
    }

    auto loaded = vs::parse_settings(R"({"zoom": 1.5, "future": [1], "link_schemes": {"tel": "open"}})");
    // Storing an answer for xevil must keep tel's answer, the zoom and the unknown future member
    // through a round trip.
    vs::remember_scheme(loaded.settings, "xevil", false);
    auto again = vs::parse_settings(vs::serialize_settings(loaded.settings));
    EXPECT_EQ(vs::remembered_scheme(again.settings, "xevil"), false);
    EXPECT_EQ(vs::remembered_scheme(again.settings, "tel"), true);
    EXPECT_EQ(again.settings.zoom, 1.5);
    EXPECT_EQ(again.settings.members["future"], nlohmann::json::array({1}));
    // A value of the wrong kind is replaced when an answer is kept.
    auto wrong = vs::parse_settings(R"({"link_schemes": "all"})");
    vs::remember_scheme(wrong.settings, "xevil", true);
    EXPECT_EQ(vs::remembered_scheme(wrong.settings, "xevil"), true);
}

// A missing file is the normal first start, so it gives defaults and no problem.
TEST_F(SettingsDir, MissingFileGivesDefaultsWithoutAProblem) {
    auto loaded = vs::load_settings(file);
    EXPECT_DOUBLE_EQ(loaded.settings.zoom, 1.0);
    EXPECT_TRUE(loaded.problem.empty());
    EXPECT_FALSE(loaded.unreadable);
}

TEST_F(SettingsDir, SaveAndLoadRoundTripWithoutTemporaryFilesLeft) {
    vs::ViewSettings settings;
    settings.zoom = 1.75;
    // false says the file on disk was not unreadable, so there is nothing to keep aside.
    ASSERT_TRUE(vs::save_settings(file, settings, false));
    EXPECT_DOUBLE_EQ(vs::load_settings(file).settings.zoom, 1.75);
    int entries = 0;
    // Only the settings file may remain, which shows the save left no temporary file.
    for (auto& e : fs::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(e.path().filename(), vs::kSettingsFileName);
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsDir, SaveCreatesTheFolder) {
    vs::ViewSettings settings;
    settings.zoom = 0.8;
    fs::path nested = dir / "a" / "b" / vs::kSettingsFileName;
    // Neither a nor b exists, so save must create both folders.
    ASSERT_TRUE(vs::save_settings(nested, settings, false));
    EXPECT_DOUBLE_EQ(vs::load_settings(nested).settings.zoom, 0.8);
}

TEST_F(SettingsDir, BrokenFileIsKeptAsideWhenWrittenAndTheWindowStateFileIsUntouched) {
    const std::string broken = "{\"zoom\": 1.5, oops";
    // The window-state file sits in the same folder and must come through the save unchanged.
    const std::string window_state = "{\n  \"main\": [1, 2, 3, 4, 5, 6, false, true, true, false]\n}";
    write(file, broken);
    write(dir / ".window-state.json", window_state);

    auto loaded = vs::load_settings(file);
    EXPECT_DOUBLE_EQ(loaded.settings.zoom, 1.0);
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_FALSE(loaded.problem.empty());
    EXPECT_EQ(read(file), broken) << "reading changes nothing on disk";

    loaded.settings.zoom = 1.1;
    // Passing unreadable as true makes the save keep the old bytes in file.broken before writing
    // the new settings.
    ASSERT_TRUE(vs::save_settings(file, loaded.settings, loaded.unreadable));
    EXPECT_DOUBLE_EQ(vs::load_settings(file).settings.zoom, 1.1);
    fs::path kept = file;
    kept += ".broken";
    EXPECT_EQ(read(kept), broken);
    EXPECT_EQ(read(dir / ".window-state.json"), window_state);
}

TEST_F(SettingsDir, SaveIntoAFolderThatCannotBeMadeFailsWithAReason) {
    // A regular file stands where the folder should be, so the folder cannot be created and save
    // must return an error with a reason.
    write(dir / "file", "x");
    vs::ViewSettings settings;
    auto saved = vs::save_settings(dir / "file" / vs::kSettingsFileName, settings, false);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().empty());
}

}  // namespace
