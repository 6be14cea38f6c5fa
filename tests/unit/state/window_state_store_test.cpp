// Restore plans, capture, moves and resizes, load and save of the
// window-state store, over plain snapshots of a window on given monitors.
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

namespace ws = olvary::state;
namespace fs = std::filesystem;

namespace {

// Sets only size and position. Every other field keeps SavedWindowGeometry's defaults, so tests
// compare against a record whose prev_x/prev_y are zero.
ws::SavedWindowGeometry record(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
    ws::SavedWindowGeometry r;
    r.width = w;
    r.height = h;
    r.x = x;
    r.y = y;
    return r;
}

// A just-created window as GTK describes it: not on screen yet.
ws::GeometrySnapshot created_window() {
    // These 640x480 at 30,40 values differ from every test record, so a captured guess is
    // recognisable in the expectations. on_screen keeps its default.
    ws::GeometrySnapshot w;
    w.size = {640, 480};
    w.position = {30, 40};
    return w;
}

// One 1920x1080 monitor at the origin. Saved places such as 2000,100 lie off it.
const std::vector<ws::MonitorBounds> kOneMonitor{{0, 0, 1920, 1080}};

// at() throws when "main" has no record, so a missing record fails the test instead of being
// inserted silently as operator[] would.
ws::SavedWindowGeometry& main_record(ws::WindowStateStore& store) { return store.records.at("main"); }

// --- restore ---------------------------------------------------------------

TEST(WindowStateRestore, WithoutAUsableRecordTheWindowsOwnGeometryIsRecorded) {
    // No record, and a record equal to the default, are the same case.
    for (bool default_record : {false, true}) {
        // In both variants restore returns an empty plan and captures the snapshot: size 640x480,
        // position 30,40 and decorated false. Visible stays at its default.
        SCOPED_TRACE(default_record ? "default record" : "no record");
        ws::WindowStateStore store;
        if (default_record) store.records["main"] = {};
        ws::GeometrySnapshot w = created_window();
        w.decorated = false;
        w.visible = true;
        auto plan = ws::restore_geometry(store, "main", w, kOneMonitor);
        EXPECT_EQ(plan, ws::RestorePlan{}) << "nothing is applied, the window is not shown";
        // Visible is not tracked: the record keeps its default.
        ws::SavedWindowGeometry expected{640, 480, 30, 40, 0, 0, false, true, false, false};
        EXPECT_EQ(main_record(store), expected);
    }
}

// A usable record yields position, size, decorated and fullscreen in the plan. show_and_focus
// stays unset although saved.visible is true, because the store's aspects do not include Visible.
TEST(WindowStateRestore, AppliesARecordWithoutShowingTheWindow) {
    ws::WindowStateStore store;
    ws::SavedWindowGeometry saved = record(900, 700, 100, 200);
    saved.prev_x = 5;
    saved.prev_y = 6;
    saved.decorated = false;
    saved.visible = true;
    store.records["main"] = saved;
    auto plan = ws::restore_geometry(store, "main", created_window(), kOneMonitor);
    ws::RestorePlan expected;
    expected.decorated = false;
    expected.position = ws::PhysicalPosition{100, 200};
    expected.size = ws::PhysicalSize{900, 700};
    expected.fullscreen = false;
    EXPECT_EQ(plan, expected);
    EXPECT_EQ(main_record(store), saved) << "applying leaves the record alone";
}

// A maximised record plans the window at prev_x/prev_y (250,120), not at x/y (0,0), with maximize
// set on top. Fullscreen is passed through unchanged.
TEST(WindowStateRestore, AMaximisedRecordIsPlacedAtItsPreviousPositionThenMaximised) {
    ws::WindowStateStore store;
    ws::SavedWindowGeometry saved = record(900, 700, 0, 0);
    saved.prev_x = 250;
    saved.prev_y = 120;
    saved.maximized = true;
    saved.fullscreen = true;
    store.records["main"] = saved;
    auto plan = ws::restore_geometry(store, "main", created_window(), kOneMonitor);
    EXPECT_EQ(plan.position, (ws::PhysicalPosition{250, 120}));
    EXPECT_EQ(plan.size, (ws::PhysicalSize{900, 700}));
    EXPECT_TRUE(plan.maximize);
    EXPECT_EQ(plan.fullscreen, true);
}

// The saved position is applied only when corner_test passes on some connected monitor; the size
// is applied regardless. For example, -700,100 with width 800 puts the right corners at about x =
// 100, inside the monitor, so it is applied. 3000x2000 at -100,-100 has no corner on 1920x1080, so
// it is not.
TEST(WindowStateRestore, WhereTheSavedPositionLiesDecidesWhetherItIsApplied) {
    struct Case {
        const char* name;
        ws::SavedWindowGeometry saved;
        std::vector<ws::MonitorBounds> monitors;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"on a monitor that was disconnected", record(800, 600, 2000, 100), kOneMonitor, false},
        {"larger than the monitor on every side", record(3000, 2000, -100, -100), kOneMonitor, false},
        {"no monitors at all", record(800, 600, 10, 10), {}, false},
        {"on the second monitor", record(800, 600, 2000, 100), {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, true},
        {"partly off the left edge", record(800, 600, -700, 100), kOneMonitor, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // kStoreAspects is the aspect set the store itself uses, the same one restore_geometry
        // applies.
        auto plan = ws::plan_restore(c.saved, ws::kStoreAspects, c.monitors);
        EXPECT_EQ(plan.position.has_value(), c.applied);
        if (c.applied) {
            EXPECT_EQ(plan.position, (ws::PhysicalPosition{c.saved.x, c.saved.y}));
        }
        EXPECT_EQ(plan.size, (ws::PhysicalSize{c.saved.width, c.saved.height})) << "the size is applied anyway";
    }
}

// With only Size and Visible tracked, the saved position, maximize and fullscreen are left out of
// the plan. show_and_focus simply follows saved.visible, true and then false.
TEST(WindowStateRestore, OnlyTheGivenAspectsArePlanned) {
    ws::SavedWindowGeometry saved = record(900, 700, 100, 200);
    saved.maximized = true;
    saved.fullscreen = true;
    ws::RestorePlan expected;
    expected.size = ws::PhysicalSize{900, 700};
    expected.show_and_focus = true;
    EXPECT_EQ(ws::plan_restore(saved, ws::TrackedAspects::Size | ws::TrackedAspects::Visible, kOneMonitor), expected);
    saved.visible = false;
    expected.show_and_focus = false;
    EXPECT_EQ(ws::plan_restore(saved, ws::TrackedAspects::Size | ws::TrackedAspects::Visible, kOneMonitor), expected);
}

// --- capture ---------------------------------------------------------------

TEST(WindowStateCapture, RefreshesTheTrackedAspects) {
    // With the store's aspects, size, position, decorated, fullscreen and maximized (false here)
    // are taken from the snapshot. prev_x/prev_y are not.
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    r.prev_x = 11;
    r.prev_y = 12;
    r.visible = false;
    ws::GeometrySnapshot w;
    w.size = {1024, 768};
    w.position = {-30, 20};
    w.decorated = false;
    w.fullscreen = true;
    w.visible = true;
    ws::capture_geometry(w, r, ws::kStoreAspects);
    ws::SavedWindowGeometry expected{1024, 768, -30, 20, 11, 12, false, false, false, true};
    EXPECT_EQ(r, expected) << "prev_x/prev_y untouched, visible false kept";
}

// A maximised or minimised window's on-screen size and position are not its own, so the record's
// 800x600 at 100,200 is kept. The maximized flag is still captured in both cases: true, then
// false.
TEST(WindowStateCapture, KeepsSizeAndPositionOfAMaximisedOrMinimisedWindow) {
    for (bool maximized : {true, false}) {
        SCOPED_TRACE(maximized ? "maximised" : "minimised");
        ws::SavedWindowGeometry r = record(800, 600, 100, 200);
        ws::GeometrySnapshot w;
        w.size = {1920, 1080};
        w.position = {0, 0};
        w.maximized = maximized;
        w.minimized = !maximized;
        ws::capture_geometry(w, r, ws::kStoreAspects);
        EXPECT_EQ(r.width, 800u);
        EXPECT_EQ(r.x, 100);
        EXPECT_EQ(r.maximized, maximized);
    }
}

// A height of 0 is enough to drop the whole size, so width stays 800 even though the snapshot had
// 1024. Position is captured on its own and becomes 30.
TEST(WindowStateCapture, AZeroSizeIsNotStored) {
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    ws::GeometrySnapshot w = created_window();
    w.size = {1024, 0};
    ws::capture_geometry(w, r, ws::kStoreAspects);
    EXPECT_EQ(r.width, 800u);
    EXPECT_EQ(r.x, 30) << "the position is still taken";
}

// Under Size and Visible, width becomes 640 and visible becomes false from the snapshot. x stays
// 100 and fullscreen stays false because neither aspect is tracked.
TEST(WindowStateCapture, OnlyTheGivenAspects) {
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    ws::GeometrySnapshot w = created_window();
    w.visible = false;
    w.fullscreen = true;
    ws::capture_geometry(w, r, ws::TrackedAspects::Size | ws::TrackedAspects::Visible);
    EXPECT_EQ(r.width, 640u);
    EXPECT_EQ(r.x, 100);
    EXPECT_FALSE(r.visible);
    EXPECT_FALSE(r.fullscreen);
}

// --- moves and resizes -----------------------------------------------------

TEST(WindowStateMoves, MovesShiftThePreviousPosition) {
    // Each move copies the current x/y into prev_x/prev_y before writing the new place. After
    // 100,200 → 300,400 → 0,0, prev holds 300,400 rather than the original 100,200.
    ws::SavedWindowGeometry r = record(800, 600, 100, 200);
    ws::GeometrySnapshot w;
    ws::record_move(r, ws::kStoreAspects, {300, 400}, w);
    ws::record_move(r, ws::kStoreAspects, {0, 0}, w);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.prev_x, 300);
    EXPECT_EQ(r.prev_y, 400);
}

// A move needs Position tracked and the window not minimised. A resize additionally needs it not
// maximised. The snapshot holds only the two state flags here.
TEST(WindowStateMoves, WhichStatesRecordMovesAndResizes) {
    struct Case {
        const char* name;
        bool maximized, minimized;
        ws::TrackedAspects aspects;
        bool move_recorded, resize_recorded;
    };
    const std::vector<Case> cases = {
        {"normal", false, false, ws::kStoreAspects, true, true},
        {"maximised: moves count, resizes do not", true, false, ws::kStoreAspects, true, false},
        {"minimised: neither", false, true, ws::kStoreAspects, false, false},
        {"position not tracked", false, false, ws::TrackedAspects::Size, false, true},
        {"size not tracked", false, false, ws::TrackedAspects::Position, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws::SavedWindowGeometry r = record(800, 600, 100, 200);
        ws::GeometrySnapshot w;
        w.maximized = c.maximized;
        w.minimized = c.minimized;
        // The move and the resize are checked independently, through x == 1 and width == 3 on the
        // same record.
        ws::record_move(r, c.aspects, {1, 2}, w);
        ws::record_resize(r, c.aspects, {3, 4}, w);
        EXPECT_EQ(r.x == 1, c.move_recorded);
        EXPECT_EQ(r.width == 3, c.resize_recorded);
    }
}

// A label not set up through restore_geometry in this run is untracked, whether or not it has a
// record. Its events request no timer, change no record, and closing it creates none.
TEST(WindowStateMoves, EventsOfAnUntrackedWindowRecordNothing) {
    ws::WindowStateStore store;
    store.records["main"] = record(800, 600, 100, 200);
    ws::GeometrySnapshot w;
    w.on_screen = true;
    w.position = {1, 2};
    // "main" was never created in this run, "other" has no record.
    for (const char* label : {"main", "other"}) {
        EXPECT_EQ(ws::on_mapped(store, label), ws::TimerRequest::None);
        EXPECT_EQ(ws::on_configured(store, label, true), ws::TimerRequest::None);
        ws::on_settle_due(store, label, w);
        ws::on_report_due(store, label, w);
    }
    EXPECT_EQ(main_record(store), record(800, 600, 100, 200));
    ws::on_close_requested(store, "other", w);
    EXPECT_EQ(store.records.count("other"), 0u);
}

// --- load and save -----------------------------------------------------------

class WindowStateFiles : public ::testing::Test {
protected:
    // mkdtemp gives each test a fresh root. The state directory two levels below it is not created
    // here, so saving must create it.
    void SetUp() override {
        char tmpl[] = "/tmp/olvary-window-state-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        dir = root / "config" / "com.olvary.desktop";
        file = dir / ".window-state.json";
        store.directory = dir;
    }
    // Removes the whole tree, including blocker directories and leftover temporaries.
    void TearDown() override { fs::remove_all(root); }

    // Binary mode keeps the bytes exactly, so broken and byte-exact inputs reach the loader
    // unchanged.
    void write(const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(file, std::ios::binary) << text;
    }
    // Reads the file whole; a missing file yields an empty string.
    std::string read() {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // directory_iterator has no defined order, so callers compare against a single name or sort
    // first.
    std::vector<std::string> files_in_dir() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root, dir, file;
    ws::WindowStateStore store;
};

// The array form loads into an equal table, including visible false.
TEST_F(WindowStateFiles, LoadsAGoodFile) {
    write(R"({"main":[800,600,10,20,0,0,false,false,true,false]})");
    ws::load_geometry_file(store);
    ws::SavedWindowGeometry expected = record(800, 600, 10, 20);
    expected.visible = false;
    EXPECT_EQ(store.records, (ws::Records{{"main", expected}}));
}

// Loading always replaces the table. The "stale" entry disappears both with no file and with a
// broken one. The broken file stays on disk byte for byte. A store without a directory loads
// nothing.
TEST_F(WindowStateFiles, AMissingOrBrokenFileGivesAnEmptyTableAndStays) {
    store.records["stale"] = {};
    ws::load_geometry_file(store);
    EXPECT_TRUE(store.records.empty()) << "no file";

    const std::string broken = R"({"main":[800,600,10,20,0,0,false,true,true,false]} trailing)";
    write(broken);
    store.records["stale"] = {};
    ws::load_geometry_file(store);
    EXPECT_TRUE(store.records.empty()) << "broken file";
    EXPECT_EQ(read(), broken);

    ws::WindowStateStore nowhere;  // no configuration directory
    ws::load_geometry_file(nowhere);
    EXPECT_TRUE(nowhere.records.empty());
}

// Every record is written, including "gone", which no window uses in this run. The directory is
// created, and the temporary file does not outlive the save.
TEST_F(WindowStateFiles, SaveWritesTheTableAndCreatesTheDirectory) {
    ws::SavedWindowGeometry main = record(800, 600, 1, 2);
    main.prev_x = 9;
    store.records["main"] = main;
    store.records["gone"] = record(300, 200, 7, 8);
    ASSERT_TRUE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), ws::serialize_geometry_table(store.records));
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{".window-state.json"}) << "no temporary file left";
}

// The file has mode 0600 before the save and still 0600 after it, so the replacement keeps the old
// file's permission bits.
TEST_F(WindowStateFiles, SaveReplacesABrokenFileAndKeepsItsPermissions) {
    write("{ not json");
    ::chmod(file.c_str(), 0600);
    store.records["main"] = record(800, 600, 1, 2);
    ASSERT_TRUE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), ws::serialize_geometry_table(store.records));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WindowStateFiles, AnEmptyTableIsSavedAsBraces) {
    ASSERT_TRUE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), "{}");
}

// The temporary's name is the state file's name, the process id and ".tmp". A non-empty directory
// at that path makes creating it fail, so the save reports failure and the previous file is
// untouched.
TEST_F(WindowStateFiles, AFailedWriteLeavesThePreviousFile) {
    const std::string previous = ws::serialize_geometry_table({{"main", record(800, 600, 1, 2)}});
    write(previous);
    store.records["main"] = record(1, 1, 1, 1);
    // The temporary file cannot be created: a directory holds its name.
    const fs::path blocker = dir / (".window-state.json." + std::to_string(::getpid()) + ".tmp");
    fs::create_directories(blocker / "x");
    EXPECT_FALSE(ws::save_geometry_file(store));
    EXPECT_EQ(read(), previous);
}

// The state file's path is itself a directory. The save fails, leaves that directory in place, and
// removes the temporary it wrote.
TEST_F(WindowStateFiles, ADirectoryInTheWayFailsTheSave) {
    // Works as root too: the state file's name is taken by a directory.
    fs::create_directories(file);
    store.records["main"] = record(800, 600, 1, 2);
    EXPECT_FALSE(ws::save_geometry_file(store));
    EXPECT_TRUE(fs::is_directory(file));
    for (const auto& name : files_in_dir()) EXPECT_EQ(name, ".window-state.json") << "temporary file left behind";
}

// A store whose directory was never set cannot save.
TEST_F(WindowStateFiles, WithoutADirectoryTheSaveFails) {
    ws::WindowStateStore nowhere;
    EXPECT_FALSE(ws::save_geometry_file(nowhere));
}

// Mapping then settling ends the settling phase, so the configure after it requests a report. The
// report records 222,111 as a move, shifting 30,40 into prev. The second run then plans 222,111 at
// the first run's 640x480.
TEST_F(WindowStateFiles, AWholeRunOverTheFile) {
    // First run: no file; the window's own geometry is recorded, it settles,
    // the user moves it, the program exits.
    ws::load_geometry_file(store);
    ws::GeometrySnapshot w = created_window();
    EXPECT_EQ(ws::restore_geometry(store, "main", w, kOneMonitor), ws::RestorePlan{});
    w.on_screen = true;
    ws::on_mapped(store, "main");
    ws::on_settle_due(store, "main", w);
    w.position = {222, 111};
    ASSERT_EQ(ws::on_configured(store, "main", true), ws::TimerRequest::RestartReport);
    ws::on_report_due(store, "main", w);
    ws::on_close_requested(store, "main", w);
    ASSERT_TRUE(ws::save_geometry_file(store));

    // Second run: a fresh store comes back where the first one was.
    ws::WindowStateStore next;
    next.directory = dir;
    ws::load_geometry_file(next);
    ws::GeometrySnapshot w2;
    w2.position = {0, 0};
    w2.size = {100, 100};
    auto plan = ws::restore_geometry(next, "main", w2, kOneMonitor);
    EXPECT_EQ(plan.position, (ws::PhysicalPosition{222, 111}));
    EXPECT_EQ(plan.size, (ws::PhysicalSize{640, 480}));
    EXPECT_EQ(next.records.at("main").prev_x, 30);
}

// Only names made of the state file's name, a dot, one or more digits and ".tmp" qualify, and such
// a file is removed when the predicate calls its number not running. 12 survives because the
// predicate says it runs. The process's own temporary goes because this predicate says it does
// not. The other names remain because they do not match.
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
    // Loading runs the same cleanup, using the real process check, before reading the file.
    ws::load_geometry_file(store);
    EXPECT_FALSE(fs::exists(dir / ".window-state.json.4194305.tmp"));
    EXPECT_EQ(store.records.at("main").width, 640u);
    // The real check reports the current process as running, and 0 and negative ids as not
    // running.
    EXPECT_TRUE(olvary::platform::process_is_running(::getpid()));
    EXPECT_FALSE(olvary::platform::process_is_running(0));
    EXPECT_FALSE(olvary::platform::process_is_running(-5));
}

}  // namespace
