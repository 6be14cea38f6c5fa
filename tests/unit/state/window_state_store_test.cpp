// Restore, capture, notifications, load and save of the window-state store,
// over a fake window on fake monitors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "state/window_state.hpp"

namespace ws = olvary::window_state;
namespace fs = std::filesystem;

namespace {

// A window as the store sees it. Requests change its state and are logged;
// `fail` names one operation that fails. `on_moved`/`on_resized` let a test
// deliver the window's notifications synchronously, as some platforms do.
struct FakeWindow {
    ws::PhysicalSize size{640, 480};
    ws::PhysicalPosition pos{30, 40};
    bool maximized = false;
    bool minimized = false;
    bool decorated = true;
    bool fullscreen = false;
    bool visible = false;
    std::vector<ws::MonitorBounds> monitors{{0, 0, 1920, 1080}};
    std::string fail;
    std::vector<std::string> calls;
    std::function<void(ws::PhysicalPosition)> on_moved;
    std::function<void(ws::PhysicalSize)> on_resized;

    template <class T>
    ws::Result<T> answer(const std::string& what, T value) {
        if (fail == what) return std::unexpected(what + " failed");
        return value;
    }
    ws::Status act(const std::string& what) {
        calls.push_back(what);
        if (fail == what) return std::unexpected(what + " failed");
        return {};
    }

    ws::WindowSeam seam() {
        ws::WindowSeam s;
        s.inner_size = [this] { return answer("inner_size", size); };
        s.outer_position = [this] { return answer("outer_position", pos); };
        s.is_maximized = [this] { return answer("is_maximized", maximized); };
        s.is_minimized = [this] { return answer("is_minimized", minimized); };
        s.is_decorated = [this] { return answer("is_decorated", decorated); };
        s.is_fullscreen = [this] { return answer("is_fullscreen", fullscreen); };
        s.is_visible = [this] { return answer("is_visible", visible); };
        s.set_decorations = [this](bool on) -> ws::Status {
            auto r = act("set_decorations");
            if (r) decorated = on;
            return r;
        };
        s.set_position = [this](ws::PhysicalPosition p) -> ws::Status {
            auto r = act("set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
            if (fail == "set_position") return std::unexpected("set_position failed");
            if (r) {
                pos = p;
                if (on_moved) on_moved(p);
            }
            return r;
        };
        s.set_size = [this](ws::PhysicalSize z) -> ws::Status {
            auto r = act("set_size " + std::to_string(z.width) + "x" + std::to_string(z.height));
            if (fail == "set_size") return std::unexpected("set_size failed");
            if (r) {
                size = z;
                if (on_resized) on_resized(z);
            }
            return r;
        };
        s.maximize = [this]() -> ws::Status {
            auto r = act("maximize");
            if (r) maximized = true;
            return r;
        };
        s.set_fullscreen = [this](bool on) -> ws::Status {
            auto r = act(on ? "set_fullscreen on" : "set_fullscreen off");
            if (r) fullscreen = on;
            return r;
        };
        s.show = [this] { return act("show"); };
        s.focus = [this] { return act("focus"); };
        s.monitors = [this] { return answer("monitors", monitors); };
        return s;
    }
};

ws::SavedWindowGeometry record(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
    ws::SavedWindowGeometry r;
    r.width = w;
    r.height = h;
    r.x = x;
    r.y = y;
    return r;
}

ws::SavedWindowGeometry& main_record(ws::WindowStateStore& store) { return store.table.records.at("main"); }

// --- restore ---------------------------------------------------------------

TEST(WindowStateRestore, WithoutAUsableRecordTheWindowsOwnGeometryIsRecorded) {
    // No record, and a record equal to the default, are the same case.
    for (bool default_record : {false, true}) {
        SCOPED_TRACE(default_record ? "default record" : "no record");
        ws::WindowStateStore store;
        if (default_record) store.table.records["main"] = {};
        FakeWindow w;
        w.decorated = false;
        w.fullscreen = true;
        ws::restore_geometry(store, "main", w.seam());
        EXPECT_TRUE(w.calls.empty()) << "nothing is applied, the window is not shown";
        ws::SavedWindowGeometry expected{640, 480, 30, 40, 0, 0, false, true, false, true};
        EXPECT_EQ(main_record(store), expected);
    }
}

TEST(WindowStateRestore, AppliesARecordWithoutShowingTheWindow) {
    ws::WindowStateStore store;
    ws::SavedWindowGeometry saved = record(900, 700, 100, 200);
    saved.prev_x = 5;
    saved.prev_y = 6;
    saved.decorated = false;
    saved.visible = true;
    store.table.records["main"] = saved;
    FakeWindow w;
    ws::restore_geometry(store, "main", w.seam());
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_decorations", "set_position 100,200", "set_size 900x700",
                                                 "set_fullscreen off"}));
    EXPECT_FALSE(w.decorated);
    EXPECT_EQ(main_record(store), saved) << "applying leaves the record alone";
}

TEST(WindowStateRestore, AMaximisedRecordIsPlacedAtItsPreviousPositionThenMaximised) {
    ws::WindowStateStore store;
    ws::SavedWindowGeometry saved = record(900, 700, 0, 0);
    saved.prev_x = 250;
    saved.prev_y = 120;
    saved.maximized = true;
    saved.fullscreen = true;
    store.table.records["main"] = saved;
    FakeWindow w;
    ws::restore_geometry(store, "main", w.seam());
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_decorations", "set_position 250,120", "set_size 900x700",
                                                 "maximize", "set_fullscreen on"}));
    EXPECT_TRUE(w.maximized);
}

TEST(WindowStateRestore, APositionNoMonitorHoldsIsLeftToTheWindowManagerButTheSizeIsApplied) {
    struct Case {
        const char* name;
        ws::SavedWindowGeometry saved;
        std::vector<ws::MonitorBounds> monitors;
    };
    const std::vector<Case> cases = {
        {"on a monitor that was disconnected", record(800, 600, 2000, 100), {{0, 0, 1920, 1080}}},
        {"larger than the monitor on every side", record(3000, 2000, -100, -100), {{0, 0, 1920, 1080}}},
        {"no monitors at all", record(800, 600, 10, 10), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws::WindowStateStore store;
        store.table.records["main"] = c.saved;
        FakeWindow w;
        w.monitors = c.monitors;
        ws::restore_geometry(store, "main", w.seam());
        EXPECT_EQ(w.pos, (ws::PhysicalPosition{30, 40}));
        EXPECT_EQ(w.size, (ws::PhysicalSize{c.saved.width, c.saved.height}));
    }
}

TEST(WindowStateRestore, APositionOnTheSecondMonitorIsApplied) {
    ws::WindowStateStore store;
    store.table.records["main"] = record(800, 600, 2000, 100);
    FakeWindow w;
    w.monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    ws::restore_geometry(store, "main", w.seam());
    EXPECT_EQ(w.pos, (ws::PhysicalPosition{2000, 100}));
}

TEST(WindowStateRestore, AFailingOperationEndsTheRestoreQuietly) {
    ws::WindowStateStore store;
    ws::SavedWindowGeometry saved = record(900, 700, 100, 200);
    saved.maximized = true;
    store.table.records["main"] = saved;
    FakeWindow w;
    w.fail = "set_size";
    ws::restore_geometry(store, "main", w.seam());
    EXPECT_EQ(w.calls.back(), "set_size 900x700") << "nothing after the failure";
    EXPECT_FALSE(w.maximized);
    EXPECT_EQ(main_record(store), saved);
}

TEST(WindowStateRestore, AFailingQueryLeavesTheDefaultRecord) {
    ws::WindowStateStore store;
    FakeWindow w;
    w.fail = "outer_position";
    ws::restore_geometry(store, "main", w.seam());
    EXPECT_EQ(main_record(store), ws::SavedWindowGeometry{});
}

TEST(WindowStateRestore, NotificationsCausedByTheRestoreAreIgnored) {
    ws::WindowStateStore store;
    ws::SavedWindowGeometry saved = record(900, 700, 100, 200);
    saved.prev_x = 7;
    store.table.records["main"] = saved;
    FakeWindow w;
    auto seam = w.seam();
    w.on_moved = [&](ws::PhysicalPosition p) { ws::on_moved(store, "main", seam, p); };
    w.on_resized = [&](ws::PhysicalSize s) { ws::on_resized(store, "main", seam, s); };
    ws::restore_geometry(store, "main", seam);
    ASSERT_EQ(w.pos, (ws::PhysicalPosition{100, 200}));
    EXPECT_EQ(main_record(store), saved) << "prev_x would be 100 had the move been recorded";
    // After the restore the same notifications count.
    w.seam().set_position({300, 400});
    w.seam().set_size({500, 450});
    EXPECT_EQ(main_record(store).prev_x, 100);
    EXPECT_EQ(main_record(store).x, 300);
    EXPECT_EQ(main_record(store).width, 500u);
}

// --- notifications -----------------------------------------------------------

TEST(WindowStateNotifications, MovesShiftThePreviousPosition) {
    ws::WindowStateStore store;
    store.table.records["main"] = record(800, 600, 100, 200);
    FakeWindow w;
    ws::on_moved(store, "main", w.seam(), {300, 400});
    ws::on_moved(store, "main", w.seam(), {0, 0});
    EXPECT_EQ(main_record(store).x, 0);
    EXPECT_EQ(main_record(store).y, 0);
    EXPECT_EQ(main_record(store).prev_x, 300);
    EXPECT_EQ(main_record(store).prev_y, 400);
}

TEST(WindowStateNotifications, WhichStatesRecordMovesAndResizes) {
    struct Case {
        const char* name;
        bool maximized, minimized;
        std::string fail;
        bool move_recorded, resize_recorded;
    };
    const std::vector<Case> cases = {
        {"normal", false, false, "", true, true},
        {"maximised: moves count, resizes do not", true, false, "", true, false},
        {"minimised: neither", false, true, "", false, false},
        {"the minimised question fails: counts as not minimised", false, true, "is_minimized", true, true},
        {"the maximised question fails: counts as not maximised", true, false, "is_maximized", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws::WindowStateStore store;
        store.table.records["main"] = record(800, 600, 100, 200);
        FakeWindow w;
        w.maximized = c.maximized;
        w.minimized = c.minimized;
        w.fail = c.fail;
        ws::on_moved(store, "main", w.seam(), {1, 2});
        ws::on_resized(store, "main", w.seam(), {3, 4});
        EXPECT_EQ(main_record(store).x == 1, c.move_recorded);
        EXPECT_EQ(main_record(store).width == 3, c.resize_recorded);
    }
}

TEST(WindowStateNotifications, IgnoredWhileTheRestoreGuardIsHeldOrWithoutARecord) {
    ws::WindowStateStore store;
    store.table.records["main"] = record(800, 600, 100, 200);
    FakeWindow w;
    store.restore_guard.lock();
    ws::on_moved(store, "main", w.seam(), {1, 2});
    ws::on_resized(store, "main", w.seam(), {3, 4});
    store.restore_guard.unlock();
    EXPECT_EQ(main_record(store), record(800, 600, 100, 200));
    ws::on_moved(store, "other", w.seam(), {1, 2});
    ws::on_close_requested(store, "other", w.seam());
    EXPECT_EQ(store.table.records.count("other"), 0u);
}

TEST(WindowStateNotifications, ACloseRequestCapturesTheWindow) {
    ws::WindowStateStore store;
    store.table.records["main"] = record(800, 600, 100, 200);
    FakeWindow w;
    w.size = {1000, 900};
    w.pos = {-50, 60};
    ws::on_close_requested(store, "main", w.seam());
    EXPECT_EQ(main_record(store), record(1000, 900, -50, 60));
}

// --- capture ---------------------------------------------------------------

TEST(WindowStateCapture, RefreshesTheTrackedAspects) {
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    r.prev_x = 11;
    r.prev_y = 12;
    r.visible = false;
    FakeWindow w;
    w.size = {1024, 768};
    w.pos = {-30, 20};
    w.decorated = false;
    w.fullscreen = true;
    w.visible = true;
    ASSERT_TRUE(ws::capture_geometry(w.seam(), r, ws::kStoreAspects));
    ws::SavedWindowGeometry expected{1024, 768, -30, 20, 11, 12, false, false, false, true};
    EXPECT_EQ(r, expected) << "prev_x/prev_y untouched, visible false kept";
}

TEST(WindowStateCapture, KeepsSizeAndPositionOfAMaximisedOrMinimisedWindow) {
    for (bool maximized : {true, false}) {
        SCOPED_TRACE(maximized ? "maximised" : "minimised");
        ws::SavedWindowGeometry r = record(800, 600, 100, 200);
        FakeWindow w;
        w.size = {1920, 1080};
        w.pos = {0, 0};
        w.maximized = maximized;
        w.minimized = !maximized;
        ASSERT_TRUE(ws::capture_geometry(w.seam(), r, ws::kStoreAspects));
        EXPECT_EQ(r.width, 800u);
        EXPECT_EQ(r.x, 100);
        EXPECT_EQ(r.maximized, maximized);
    }
}

TEST(WindowStateCapture, AZeroSizeIsNotStored) {
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    FakeWindow w;
    w.size = {1024, 0};
    ASSERT_TRUE(ws::capture_geometry(w.seam(), r, ws::kStoreAspects));
    EXPECT_EQ(r.width, 800u);
    EXPECT_EQ(r.x, 30) << "the position is still taken";
}

TEST(WindowStateCapture, AFailingQueryEndsTheCaptureKeepingWhatWasSet) {
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    FakeWindow w;
    w.fullscreen = true;
    w.decorated = false;
    w.fail = "inner_size";
    auto s = ws::capture_geometry(w.seam(), r, ws::kStoreAspects);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "inner_size failed");
    EXPECT_TRUE(r.fullscreen);
    EXPECT_FALSE(r.decorated);
    EXPECT_EQ(r.width, 800u);
    EXPECT_EQ(r.x, 100);
}

TEST(WindowStateCapture, OnlyTheGivenAspects) {
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    FakeWindow w;
    w.visible = false;
    w.fullscreen = true;
    ASSERT_TRUE(ws::capture_geometry(w.seam(), r, ws::TrackedAspects::Size | ws::TrackedAspects::Visible));
    EXPECT_EQ(r.width, 640u);
    EXPECT_EQ(r.x, 100);
    EXPECT_FALSE(r.visible);
    EXPECT_FALSE(r.fullscreen);
}

// --- load and save -----------------------------------------------------------

class WindowStateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/olvary-window-state-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        dir = root / "config" / "com.olvary.desktop";
        file = dir / ".window-state.json";
        store.directory = dir;
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string read() {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> files_in_dir() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root, dir, file;
    ws::WindowStateStore store;
};

TEST_F(WindowStateFiles, LoadsAGoodFile) {
    write(R"({"main":[800,600,10,20,0,0,false,false,true,false]})");
    ws::load_geometry_file(store);
    ws::SavedWindowGeometry expected = record(800, 600, 10, 20);
    expected.visible = false;
    EXPECT_EQ(store.table.records, (ws::Records{{"main", expected}}));
}

TEST_F(WindowStateFiles, AMissingOrBrokenFileGivesAnEmptyTableAndStays) {
    store.table.records["stale"] = {};
    ws::load_geometry_file(store);
    EXPECT_TRUE(store.table.records.empty()) << "no file";

    const std::string broken = R"({"main":[800,600,10,20,0,0,false,true,true,false]} trailing)";
    write(broken);
    store.table.records["stale"] = {};
    ws::load_geometry_file(store);
    EXPECT_TRUE(store.table.records.empty()) << "broken file";
    EXPECT_EQ(read(), broken);

    ws::WindowStateStore nowhere;  // no configuration directory
    ws::load_geometry_file(nowhere);
    EXPECT_TRUE(nowhere.table.records.empty());
}

TEST_F(WindowStateFiles, SaveCapturesLiveWindowsAndCreatesTheDirectory) {
    FakeWindow w;
    w.size = {1000, 700};
    w.pos = {-5, 15};
    ws::SavedWindowGeometry main_before = record(800, 600, 1, 2);
    main_before.prev_x = 9;
    store.table.records["main"] = main_before;
    store.table.records["gone"] = record(300, 200, 7, 8);  // its window no longer exists
    store.find_window = [&](std::string_view label) -> std::optional<ws::WindowSeam> {
        if (label == "main") return w.seam();
        return std::nullopt;
    };
    ASSERT_TRUE(ws::save_geometry_file(store));
    ws::SavedWindowGeometry main_after = record(1000, 700, -5, 15);
    main_after.prev_x = 9;
    const ws::Records expected{{"gone", record(300, 200, 7, 8)}, {"main", main_after}};
    EXPECT_EQ(read(), ws::serialize_geometry_table(expected));
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{".window-state.json"}) << "no temporary file left";
}

TEST_F(WindowStateFiles, SaveReplacesABrokenFileAndKeepsItsPermissions) {
    write("{ not json");
    ::chmod(file.c_str(), 0600);
    store.table.records["main"] = record(800, 600, 1, 2);
    ASSERT_TRUE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), ws::serialize_geometry_table(store.table.records));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WindowStateFiles, AnEmptyTableIsSavedAsBraces) {
    ASSERT_TRUE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), "{}");
}

TEST_F(WindowStateFiles, AFailedCaptureLeavesThePreviousFile) {
    const std::string previous = ws::serialize_geometry_table({{"main", record(800, 600, 1, 2)}});
    write(previous);
    ws::load_geometry_file(store);
    FakeWindow w;
    w.fail = "is_maximized";
    store.find_window = [&](std::string_view) -> std::optional<ws::WindowSeam> { return w.seam(); };
    EXPECT_FALSE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), previous);
}

TEST_F(WindowStateFiles, AFailedWriteLeavesThePreviousFile) {
    const std::string previous = ws::serialize_geometry_table({{"main", record(800, 600, 1, 2)}});
    write(previous);
    store.table.records["main"] = record(1, 1, 1, 1);
    // The temporary file cannot be created: a directory holds its name.
    const fs::path blocker = dir / (".window-state.json." + std::to_string(::getpid()) + ".tmp");
    fs::create_directories(blocker / "x");
    EXPECT_FALSE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), previous);
}

TEST_F(WindowStateFiles, ADirectoryInTheWayFailsTheSave) {
    // Works as root too: the state file's name is taken by a directory.
    fs::create_directories(file);
    store.table.records["main"] = record(800, 600, 1, 2);
    EXPECT_FALSE(ws::save_geometry_file(store));
    EXPECT_TRUE(fs::is_directory(file));
    for (const auto& name : files_in_dir()) EXPECT_EQ(name, ".window-state.json") << "temporary file left behind";
}

TEST_F(WindowStateFiles, WithoutADirectoryTheSaveFails) {
    ws::WindowStateStore nowhere;
    EXPECT_FALSE(ws::save_geometry_file(nowhere));
}

TEST_F(WindowStateFiles, AWholeRunOverTheFile) {
    // First run: no file, the window's own geometry is recorded and saved.
    FakeWindow w;
    store.find_window = [&](std::string_view) -> std::optional<ws::WindowSeam> { return w.seam(); };
    ws::load_geometry_file(store);
    ws::restore_geometry(store, "main", w.seam());
    w.pos = {222, 111};
    ws::on_moved(store, "main", w.seam(), w.pos);
    ASSERT_TRUE(ws::save_geometry_file(store));

    // Second run: a fresh store and window come back where the first one was.
    ws::WindowStateStore next;
    next.directory = dir;
    ws::load_geometry_file(next);
    FakeWindow w2;
    w2.pos = {0, 0};
    w2.size = {100, 100};
    ws::restore_geometry(next, "main", w2.seam());
    EXPECT_EQ(w2.pos, (ws::PhysicalPosition{222, 111}));
    EXPECT_EQ(w2.size, (ws::PhysicalSize{640, 480}));
    EXPECT_EQ(next.table.records.at("main").prev_x, 30);
}

TEST_F(WindowStateFiles, LoadingClearsTemporariesOfKilledSavesOnly) {
    write(R"({"main":[640,480,10,20,0,0,false,false,true,false]})");
    const std::string own = ".window-state.json." + std::to_string(::getpid()) + ".tmp";
    for (const char* name : {".window-state.json.4000001.tmp", ".window-state.json.4000002.tmp",
                             ".window-state.json.12.tmp", ".window-state.json.x1.tmp", ".window-state.json..tmp",
                             "other.json.4000001.tmp", ".window-state.json.4000001.tmp.bak"})
        std::ofstream(dir / name) << "{";
    std::ofstream(dir / own) << "{";
    // 12 stands for a copy that is saving right now.
    olvary::platform::remove_stale_temporaries(file, [](long pid) { return pid == 12; });
    auto names = files_in_dir();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".window-state.json", ".window-state.json..tmp",
                                               ".window-state.json.12.tmp", ".window-state.json.4000001.tmp.bak",
                                               ".window-state.json.x1.tmp", "other.json.4000001.tmp"}));
    // The store does it when it reads the file at start, with real processes.
    // Above the kernel's largest process id: never running.
    std::ofstream(dir / ".window-state.json.4194305.tmp") << "{";
    ws::load_geometry_file(store);
    EXPECT_FALSE(fs::exists(dir / ".window-state.json.4194305.tmp"));
    EXPECT_EQ(store.table.records.at("main").width, 640u);
    EXPECT_TRUE(olvary::platform::process_is_running(::getpid()));
    EXPECT_FALSE(olvary::platform::process_is_running(0));
    EXPECT_FALSE(olvary::platform::process_is_running(-5));
}

}  // namespace
