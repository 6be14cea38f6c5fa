// The window-state file in the roaming application-data folder, replaced
// atomically, and the monitors the off-screen rule tests against.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/windows/monitors.hpp"
#include "platform/windows/state_file.hpp"
#include "support.hpp"

namespace olvary::win32 {
namespace {

using window_state::SavedWindowGeometry;

// The test fails early when APPDATA is not set. Otherwise state_directory must equal that folder
// joined with the identifier.
TEST(StateFile, DirectoryIsTheRoamingAppDataFolderJoinedWithTheIdentifier) {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    ASSERT_TRUE(appdata && *appdata);
    auto dir = state_directory("com.olvary.desktop");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, std::filesystem::path(appdata) / L"com.olvary.desktop");
}

TEST(StateFile, SaveAndLoadRoundTripThroughTheKnownFolderAndANonAsciiFolder) {
    auto known = state_directory("com.olvary.desktop");
    ASSERT_TRUE(known);
    // The second folder is under a fresh temp directory that does not exist yet, so the save is
    // expected to succeed even when the folder has to be created first.
    for (const auto& dir : {*known, wintest::unique_temp(L"Zustände ✓") / L"com.olvary.desktop"}) {
        window_state::WindowStateStore store;
        store.directory = dir;
        SavedWindowGeometry main{1024, 700, -8, 40, 100, 120, true, false, true, false};
        store.table.records = {{"main", main}};
        ASSERT_TRUE(window_state::save_geometry_file(store)) << wintest::narrow(dir.wstring());
        // The file is named .window-state.json and holds exactly the serializer's text for the
        // records.
        EXPECT_EQ(wintest::read_file(dir / L".window-state.json"), window_state::serialize_geometry_table(store.table.records));

        window_state::WindowStateStore loaded;
        loaded.directory = dir;
        window_state::load_geometry_file(loaded);
        EXPECT_EQ(loaded.table.records, store.table.records);
        std::error_code ignored;
        // Both folders are removed afterwards, including the one under the real application-data
        // folder.
        std::filesystem::remove_all(dir, ignored);
    }
}

TEST(StateFile, ReplaceLeavesTheOldFileWholeWhenItFails) {
    const auto dir = wintest::unique_temp(L"olvary-state");
    std::filesystem::create_directories(dir);
    const auto file = dir / L".window-state.json";
    ASSERT_TRUE(window_state::write_file_atomically(file, "old text"));
    ASSERT_TRUE(window_state::write_file_atomically(file, "new text"));
    EXPECT_EQ(wintest::read_file(file), "new text");

    // Another program holds the file open without letting it be replaced.
    HANDLE held = CreateFileW(extended_length_path(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is opened with read sharing only, so other writers and deleters are refused while
    // it is open, and the replace is expected to fail.
    auto refused = window_state::write_file_atomically(file, "lost text");
    CloseHandle(held);
    // The handle is closed before the assertions, so it is released even when ASSERT_FALSE leaves
    // the test early.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("replacing state file: ")) << refused.error();
    // After the refused replace, the earlier content is still intact.
    EXPECT_EQ(wintest::read_file(file), "new text");

    // A directory that does not exist: nothing is created.
    EXPECT_FALSE(window_state::write_file_atomically(dir / L"missing" / L".window-state.json", "x"));

    // Only the state file is left: no temporary file beside it.
    std::vector<std::wstring> names;
    // A temporary file left by any of the writes above, whether they succeeded or were refused,
    // would show up here as an extra name.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().wstring());
    EXPECT_EQ(names, std::vector<std::wstring>{L".window-state.json"});
    std::filesystem::remove_all(dir);
}

TEST(StateFile, ExtendedLengthPaths) {
    struct Case {
        std::wstring in, out;
    };
    for (const auto& c : std::vector<Case>{
             {L"C:\\Users\\a\\AppData", L"\\\\?\\C:\\Users\\a\\AppData"},
             {L"C:/Users/a", L"\\\\?\\C:\\Users\\a"},
             {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
             {L"\\\\?\\C:\\already", L"\\\\?\\C:\\already"},
             {L"relative\\x", L"relative\\x"},
         })
        EXPECT_EQ(extended_length_path(c.in), c.out) << wintest::narrow(c.in);
}

TEST(StateFile, DeepFolderBeyondTheOldPathLimit) {
    // Appending 40-character components until the path is over 300 characters takes it past the
    // classic 260-character limit. The folders are created through the extended form.
    auto dir = wintest::unique_temp(L"olvary-deep");
    while (dir.wstring().size() < 300) dir /= std::wstring(40, L'd');
    std::filesystem::create_directories(extended_length_path(dir));
    const auto file = dir / L".window-state.json";
    EXPECT_TRUE(window_state::write_file_atomically(file, "{}"));
    EXPECT_TRUE(window_state::write_file_atomically(file, "{ }"));
    // The file is checked through the extended form, since its plain path is too long for the
    // classic calls.
    EXPECT_EQ(GetFileAttributesW(extended_length_path(file).c_str()) != INVALID_FILE_ATTRIBUTES, true);
}

TEST(Monitors, ListTheDisplayWithItsFullBounds) {
    auto monitors = list_monitors();
    // The test environment is expected to have exactly one display.
    ASSERT_EQ(monitors.size(), 1u);
    // The test run's X screen, as the script started it.
    const char* screen = std::getenv("OLVARY_TEST_SCREEN");
    ASSERT_TRUE(screen) << "OLVARY_TEST_SCREEN (WIDTHxHEIGHT) is set by scripts/test-windows.sh";
    unsigned w = 0, h = 0;
    // Both numbers must parse. For example, "1280x800" gives w=1280 and h=800.
    ASSERT_EQ(std::sscanf(screen, "%ux%u", &w, &h), 2);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_EQ(monitors[0].width, w);
    EXPECT_EQ(monitors[0].height, h);
}

TEST(Monitors, SavedPositionOffEveryMonitorIsNotApplied) {
    struct Case {
        std::int32_t x, y;
        bool applied;
    };
    // With the one display at the origin, (100,80) lies on it and (-5000,-5000) lies far off it.
    // (-700,-500) is expected to apply: with the saved 800x600 size, that window would reach
    // (100,100), over the display's corner.
    for (const auto& c : std::vector<Case>{{100, 80, true}, {-5000, -5000, false}, {-700, -500, true}}) {
        window_state::WindowStateStore store;
        store.table.records["main"] = SavedWindowGeometry{800, 600, c.x, c.y, 0, 0, false, true, true, false};
        std::optional<window_state::PhysicalPosition> moved;
        // Only set_position records anything; the other seam calls do nothing and succeed.
        // monitors reports the real display list.
        window_state::WindowSeam w;
        w.set_decorations = [](bool) -> window_state::Status { return {}; };
        w.set_position = [&](window_state::PhysicalPosition p) -> window_state::Status {
            moved = p;
            return {};
        };
        w.set_size = [](window_state::PhysicalSize) -> window_state::Status { return {}; };
        w.set_fullscreen = [](bool) -> window_state::Status { return {}; };
        w.monitors = []() -> window_state::Result<std::vector<window_state::MonitorBounds>> { return list_monitors(); };
        window_state::restore_geometry(store, "main", w);
        // moved has a value only if restore_geometry called set_position.
        EXPECT_EQ(moved.has_value(), c.applied) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace olvary::win32
