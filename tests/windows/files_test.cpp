// The file helper on Windows: the window-state file in the roaming
// application-data folder, replaced atomically, stale temporaries removed.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.hpp"
#include "platform/windows/files.hpp"
#include "state/window_state.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

using state::SavedWindowGeometry;

// The expected folder is built from APPDATA read here, so a missing or empty variable stops the
// test before the comparison rather than matching an empty path.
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
    // The same save and load run twice: once in the real roaming folder and once under a fresh
    // temporary folder whose name has non-ASCII characters, so the wide-path handling is exercised
    // as well as the plain case.
    for (const auto& dir : {*known, wintest::unique_temp(L"Zustände ✓") / L"com.olvary.desktop"}) {
        state::WindowStateStore store;
        store.directory = dir;
        SavedWindowGeometry main{1024, 700, -8, 40, 100, 120, true, false, true, false};
        store.records = {{"main", main}};
        ASSERT_TRUE(state::save_geometry_file(store)) << wintest::narrow(dir.wstring());
        // The file on disk must be exactly the serialized table, so saving adds nothing around the
        // text, such as a byte-order mark or line-ending translation.
        EXPECT_EQ(wintest::read_file(dir / L".window-state.json"), state::serialize_geometry_table(store.records));

        state::WindowStateStore loaded;
        loaded.directory = dir;
        // The load's own result is not checked; only the records it fills in are compared with
        // what was saved.
        state::load_geometry_file(loaded);
        EXPECT_EQ(loaded.records, store.records);
        // The error code keeps a cleanup failure from throwing; in the first round this removes
        // the identifier's folder from the real roaming folder.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

// The first write creates the file and the second replaces it; both must succeed before the
// refusal case below means anything.
TEST(StateFile, ReplaceLeavesTheOldFileWholeWhenItFails) {
    const auto dir = wintest::unique_temp(L"olvary-state");
    std::filesystem::create_directories(dir);
    const auto file = dir / L".window-state.json";
    ASSERT_TRUE(platform::replace_file(file, "old text", 0644));
    ASSERT_TRUE(platform::replace_file(file, "new text", 0644));
    EXPECT_EQ(wintest::read_file(file), "new text");

    // Another program holds the file open without letting it be replaced.
    HANDLE held = CreateFileW(extended_length_path(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is closed before the assertion so that a failing ASSERT, which returns from the
    // test, does not leave the file open and block the final removal.
    auto refused = platform::replace_file(file, "lost text", 0644);
    CloseHandle(held);
    ASSERT_FALSE(refused);
    // Failures carry a "replacing file: " prefix ahead of the system's reason, which the stream
    // output shows in full.
    EXPECT_TRUE(refused.error().starts_with("replacing file: ")) << refused.error();
    EXPECT_EQ(wintest::read_file(file), "new text");

    // A directory that does not exist: nothing is created.
    EXPECT_FALSE(platform::replace_file(dir / L"missing" / L".window-state.json", "x", 0644));

    // Only the state file is left: no temporary file beside it.
    std::vector<std::wstring> names;
    // After one refused replacement and one into a missing folder, the directory must hold only
    // the target, so a failed replace leaves no temporary file behind.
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
    // Each step adds 41 characters (a separator and 40 letters) until the path has at least 300,
    // beyond the classic 260-character limit.
    auto dir = wintest::unique_temp(L"olvary-deep");
    while (dir.wstring().size() < 300) dir /= std::wstring(40, L'd');
    // The folders are created through the extended form because the plain path is already too long
    // for the older API limit.
    std::filesystem::create_directories(extended_length_path(dir));
    const auto file = dir / L".window-state.json";
    EXPECT_TRUE(platform::replace_file(file, "{}", 0644));
    EXPECT_TRUE(platform::replace_file(file, "{ }", 0644));
    // Existence is checked through the extended form too, since the plain path is over the limit.
    EXPECT_EQ(GetFileAttributesW(extended_length_path(file).c_str()) != INVALID_FILE_ATTRIBUTES, true);
}

TEST(StateFile, TemporariesOfEndedSavesAreRemovedAndOthersKept) {
    const auto dir = wintest::unique_temp(L"olvary-stale");
    std::filesystem::create_directories(dir);
    const auto file = dir / L".window-state.json";
    const std::wstring own = std::to_wstring(GetCurrentProcessId());
    // Five files: two of this save's pattern whose process ids the predicate calls ended (4000000
    // and this process), one it calls running (77), one whose id is not a number, and one with
    // another base name.
    for (const std::wstring& name : std::vector<std::wstring>{L".window-state.json.4000000.tmp", L".window-state.json." + own + L".tmp",
                                    L".window-state.json.77.tmp", L".window-state.json.x1.tmp", L"other.1.tmp"})
        std::ofstream(dir / name) << "x";
    // A fixed predicate stands in for the process check so the result does not depend on which ids
    // happen to be running; only 77 counts as alive.
    platform::remove_stale_temporaries(file, [](long pid) { return pid == 77; });
    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().wstring());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{L".window-state.json.77.tmp", L".window-state.json.x1.tmp", L"other.1.tmp"}));
    // The real process check is tested separately, on the one id that is sure to be running.
    EXPECT_TRUE(platform::process_is_running(GetCurrentProcessId()));
    std::filesystem::remove_all(dir);
}

TEST(StateFile, UserFoldersExecutableAndSmallFileCalls) {
    const wchar_t* roaming = _wgetenv(L"APPDATA");
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_TRUE(roaming && local);
    // value_or("") turns a missing folder into an empty path, so a failure shows as a mismatch
    // instead of dereferencing nothing.
    EXPECT_EQ(platform::user_dir(platform::UserDir::Config).value_or(""), std::filesystem::path(roaming));
    EXPECT_EQ(platform::user_dir(platform::UserDir::Data).value_or(""), std::filesystem::path(local));
    // Data and Cache both map to LOCALAPPDATA; only Config uses the roaming folder.
    EXPECT_EQ(platform::user_dir(platform::UserDir::Cache).value_or(""), std::filesystem::path(local));

    auto exe = platform::executable_path();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(exe->filename(), L"win_files_test.exe");
    EXPECT_TRUE(exe->is_absolute());

    const auto dir = wintest::unique_temp(L"olvary-files ü") / L"a" / L"b";
    ASSERT_TRUE(platform::make_directories(dir, 0700));
    const auto file = dir / L"f.txt";
    // read_file has two layers: the outer one reports an error, the inner one is empty when the
    // file does not exist.
    auto missing = platform::read_file(file);
    ASSERT_TRUE(missing) << "no file is no error";
    EXPECT_FALSE(*missing);
    // The length 8 is given explicitly because the literal holds a NUL; the read below must return
    // all eight bytes, CR and LF included, with no text-mode translation.
    ASSERT_TRUE(platform::replace_file(file, std::string("bytes\0\r\n", 8), 0644));
    auto read = platform::read_file(file);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, std::string("bytes\0\r\n", 8));
    EXPECT_EQ(platform::file_mode(file).value_or(0), 0644u);
    EXPECT_TRUE(platform::remove_file(file));
    // Removing a file that is already gone still reports success.
    EXPECT_TRUE(platform::remove_file(file)) << "no file is success";
    EXPECT_FALSE(std::filesystem::exists(file));
    std::error_code ignored;
    // Two parent_path steps climb from .../a/b back to the unique temporary folder, so the whole
    // tree goes.
    std::filesystem::remove_all(dir.parent_path().parent_path(), ignored);
}

}  // namespace
}  // namespace olvary::platform
