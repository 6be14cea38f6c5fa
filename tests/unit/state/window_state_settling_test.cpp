// The store's settling and reporting over the event sequences GTK sends under
// an X11 window manager: configure and state events that echo our own
// restore, a maximise that comes late, moves reported once they pause, a
// move to another monitor and a monitor that went away.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/window_state.hpp"

namespace ws = olvary::state;

namespace {

const std::vector<ws::MonitorBounds> kOneMonitor{{0, 0, 1920, 1080}};
const std::vector<ws::MonitorBounds> kTwoMonitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

ws::SavedWindowGeometry record(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, std::int32_t px = 0,
                               std::int32_t py = 0, bool maximized = false) {
    return {w, h, x, y, px, py, maximized, true, true, false};
}

// Plays the adapter: a clock in milliseconds, the two timers the store asks
// for, and the window as GTK would describe it at each moment. Events are
// given at a time; timers due before it fire first.
class Session {
public:
    ws::WindowStateStore store;
    ws::GeometrySnapshot window;  // what GTK answers now
    std::vector<ws::MonitorBounds> monitors = kOneMonitor;
    ws::RestorePlan plan;

    // GTK's answers for a window that was never shown: its default size, at
    // the origin.
    void create() {
        window = {};
        window.size = {1100, 780};
        plan = ws::restore_geometry(store, "main", window, monitors);
    }
    void map(int at, ws::PhysicalPosition pos, ws::PhysicalSize size) {
        advance(at);
        window.on_screen = true;
        window.position = pos;
        window.size = size;
        obey(ws::on_mapped(store, "main"));
    }
    void configure(int at, ws::PhysicalPosition pos, ws::PhysicalSize size) {
        advance(at);
        window.position = pos;
        window.size = size;
        obey(ws::on_configured(store, "main", window.on_screen));
    }
    void state(int at, bool maximized, bool minimized = false) {
        advance(at);
        window.maximized = maximized;
        window.minimized = minimized;
        obey(ws::on_state_changed(store, "main", maximized, window.fullscreen, window.on_screen));
    }
    // Hidden to the tray: unmapped, GTK answers guesses again.
    void hide(int at) {
        advance(at);
        window.on_screen = false;
        window.position = {0, 0};
        window.size = {1100, 780};
        obey(ws::on_state_changed(store, "main", false, false, false));
        obey(ws::on_configured(store, "main", false));
    }
    void close(int at) {
        advance(at);
        report_at.reset();
        ws::on_close_requested(store, "main", window);
    }
    void advance(int to) {
        for (;;) {
            std::optional<int> next;
            if (settle_at && *settle_at <= to) next = settle_at;
            if (report_at && *report_at <= to && (!next || *report_at < *next)) next = report_at;
            if (!next) break;
            now = *next;
            if (settle_at == next) {
                settle_at.reset();
                ws::on_settle_due(store, "main", window);
            } else {
                report_at.reset();
                ws::on_report_due(store, "main", window);
            }
        }
        now = to;
    }
    // The place to ask for again at the next map, as the adapter asks right
    // after hiding.
    std::optional<ws::PhysicalPosition> hidden(int at) {
        hide(at);
        return ws::on_hidden(store, "main");
    }
    bool settling() const { return store.windows.at("main").settling; }
    const ws::SavedWindowGeometry& saved() const { return store.records.at("main"); }

private:
    void obey(ws::TimerRequest r) {
        if (r == ws::TimerRequest::RestartSettle) settle_at = now + int(ws::kSettleDelay.count());
        if (r == ws::TimerRequest::RestartReport) report_at = now + int(ws::kReportDelay.count());
    }
    int now = 0;
    std::optional<int> settle_at, report_at;
};

TEST(WindowStateSettling, FirstRunRecordsWhereTheWindowManagerPutTheWindow) {
    Session run;
    run.create();
    EXPECT_EQ(run.saved(), record(1100, 780, 0, 0)) << "GTK's guess, until the window is on screen";
    run.map(10, {0, 0}, {1100, 780});
    // The window manager reparents and places the frame.
    run.configure(20, {0, 0}, {1100, 780});
    run.configure(60, {410, 150}, {1100, 780});
    EXPECT_TRUE(run.settling());
    run.advance(459);
    EXPECT_TRUE(run.settling()) << "settles only 400 ms after the last event";
    run.advance(460);
    EXPECT_FALSE(run.settling());
    EXPECT_EQ(run.saved(), record(1100, 780, 410, 150)) << "placement is not a move: prev_x/prev_y stay 0";
}

TEST(WindowStateSettling, EchoesOfOurOwnRestoreAreNotMoves) {
    Session run;
    run.store.records["main"] = record(900, 700, 100, 200, 7, 8);
    run.create();
    ASSERT_EQ(run.plan.position, (ws::PhysicalPosition{100, 200}));
    // GTK sends the configure events of our own move and resize after the
    // restore returned, some with the frame extents not yet known.
    run.map(5, {0, 0}, {1100, 780});
    run.configure(30, {0, 0}, {900, 700});
    run.configure(80, {101, 229}, {900, 700});
    run.configure(120, {100, 200}, {900, 700});
    run.advance(2000);
    EXPECT_FALSE(run.settling());
    EXPECT_EQ(run.saved(), record(900, 700, 100, 200, 7, 8)) << "prev_x/prev_y would be 0 or 101 had they counted";

    // After that, the user's drag is one move once it pauses.
    run.configure(2100, {150, 220}, {900, 700});
    run.configure(2140, {300, 400}, {900, 700});
    run.advance(2289);
    EXPECT_EQ(run.saved().x, 100) << "still dragging";
    run.advance(2290);
    EXPECT_EQ(run.saved(), record(900, 700, 300, 400, 100, 200));
    run.configure(2500, {300, 400}, {1000, 750});
    run.advance(3000);
    EXPECT_EQ(run.saved(), record(1000, 750, 300, 400, 100, 200)) << "a resize alone is no move";
}

TEST(WindowStateSettling, ARestoredMaximiseKeepsThePlaceFromBeforeHoweverLateItArrives) {
    // The window manager maximises during the settling, or only after it.
    for (int maximised_at : {300, 900}) {
        SCOPED_TRACE(maximised_at);
        Session run;
        const ws::SavedWindowGeometry saved = record(900, 700, 0, 0, 250, 120, true);
        run.store.records["main"] = saved;
        run.create();
        ASSERT_EQ(run.plan.position, (ws::PhysicalPosition{250, 120}));
        ASSERT_TRUE(run.plan.maximize);
        run.map(0, {250, 120}, {900, 700});
        run.configure(10, {250, 120}, {900, 700});
        run.state(maximised_at, true);
        // Under a reparenting window manager: frame extents of before and
        // after mixed, then the maximised frame.
        run.configure(maximised_at + 5, {5, 30}, {1920, 1050});
        run.configure(maximised_at + 15, {0, 0}, {1920, 1080});
        run.advance(maximised_at + 1000);
        EXPECT_FALSE(run.settling());
        run.close(maximised_at + 2000);
        EXPECT_EQ(run.saved(), saved);
    }
}

TEST(WindowStateSettling, AUsersMaximiseIsOneMoveAndNoResize) {
    Session run;
    run.store.records["main"] = record(900, 700, 100, 200);
    run.create();
    run.map(0, {100, 200}, {900, 700});
    run.advance(1000);
    run.configure(1000, {105, 230}, {1920, 1050});
    run.state(1020, true);
    run.configure(1030, {0, 0}, {1920, 1080});
    run.advance(1500);
    EXPECT_EQ(run.saved(), record(900, 700, 0, 0, 100, 200)) << "a maximised window's size is not the one to keep";
    run.close(1600);
    EXPECT_EQ(run.saved(), record(900, 700, 0, 0, 100, 200, true));
}

TEST(WindowStateSettling, AMoveToAnotherMonitorComesBackThereWhileThatMonitorIsConnected) {
    Session run;
    run.monitors = kTwoMonitors;
    run.store.records["main"] = record(900, 700, 100, 200);
    run.create();
    run.map(0, {100, 200}, {900, 700});
    run.configure(1000, {1500, 150}, {900, 700});
    run.configure(1050, {2000, 100}, {900, 700});
    run.close(1300);
    const ws::SavedWindowGeometry moved = record(900, 700, 2000, 100, 100, 200);
    EXPECT_EQ(run.saved(), moved);

    // Next run, both monitors there: the window goes back to the second one.
    Session next;
    next.monitors = kTwoMonitors;
    next.store.records["main"] = moved;
    next.create();
    EXPECT_EQ(next.plan.position, (ws::PhysicalPosition{2000, 100}));
    next.map(0, {2000, 100}, {900, 700});
    next.advance(1000);
    EXPECT_EQ(next.saved(), moved);
}

TEST(WindowStateSettling, AMonitorThatWentAwayLeavesThePlaceToTheWindowManager) {
    Session run;
    const ws::SavedWindowGeometry moved = record(900, 700, 2000, 100, 100, 200);
    run.store.records["main"] = moved;
    run.create();
    EXPECT_FALSE(run.plan.position) << "no connected monitor holds the saved place";
    EXPECT_EQ(run.plan.size, (ws::PhysicalSize{900, 700}));
    run.map(0, {0, 0}, {900, 700});
    run.configure(20, {510, 190}, {900, 700});
    run.advance(1000);
    EXPECT_EQ(run.saved(), record(900, 700, 510, 190, 100, 200)) << "where it is now, as the next run's place";
}

TEST(WindowStateSettling, AHiddenStartIsCapturedAsRestoredNotAsGtkGuesses) {
    Session run;
    run.store.records["main"] = record(900, 700, 100, 200, 7, 8);
    run.create();
    // Never mapped (login start): no timers, GTK answers the guesses.
    run.configure(100, {0, 0}, {1100, 780});
    run.close(5000);
    EXPECT_EQ(run.saved(), record(900, 700, 100, 200, 7, 8));

    // Shown later: it settles then, and counts from there.
    run.map(6000, {100, 200}, {900, 700});
    run.configure(6010, {100, 200}, {900, 700});
    EXPECT_TRUE(run.settling());
    run.advance(6410);
    EXPECT_FALSE(run.settling());
    run.configure(7000, {300, 300}, {900, 700});
    run.close(7100);
    EXPECT_EQ(run.saved(), record(900, 700, 300, 300, 100, 200)) << "the close reports the move still due first";
}

TEST(WindowStateSettling, AWindowHiddenBeforeItSettledSettlesAfterItsNextMap) {
    Session run;
    run.store.records["main"] = record(900, 700, 100, 200);
    run.create();
    run.map(0, {100, 200}, {900, 700});
    run.hide(100);
    run.advance(2000);
    EXPECT_TRUE(run.settling()) << "the settle timer found the window off screen";
    run.map(3000, {40, 40}, {900, 700});
    run.advance(3399);
    EXPECT_TRUE(run.settling());
    run.advance(3400);
    EXPECT_FALSE(run.settling());
    EXPECT_EQ(run.saved(), record(900, 700, 40, 40));
}

TEST(WindowStateSettling, WhileHiddenToTheTrayTheLastPlaceOnScreenCounts) {
    Session run;
    run.store.records["main"] = record(900, 700, 100, 200);
    run.create();
    run.map(0, {100, 200}, {900, 700});
    run.configure(1000, {300, 400}, {900, 700});
    run.advance(1200);
    run.close(1300);  // the close rule then hides it
    run.hide(1300);
    run.advance(5000);
    run.close(5000);  // exit while hidden: GTK's guesses must not count
    EXPECT_EQ(run.saved(), record(900, 700, 300, 400, 100, 200));

    // Shown again: no new settling; the window manager's own placement is a move.
    run.map(6000, {300, 400}, {900, 700});
    run.configure(6010, {300, 400}, {900, 700});
    run.advance(6500);
    EXPECT_EQ(run.saved(), record(900, 700, 300, 400, 100, 200)) << "same place: nothing reported";
    run.configure(6600, {320, 420}, {900, 700});
    run.advance(7000);
    EXPECT_EQ(run.saved(), record(900, 700, 320, 420, 300, 400));
}

TEST(WindowStateSettling, NothingCountsWhileMinimised) {
    Session run;
    run.store.records["main"] = record(900, 700, 100, 200);
    run.create();
    run.map(0, {100, 200}, {900, 700});
    run.advance(1000);
    run.state(1000, false, true);
    run.configure(1010, {0, 1040}, {160, 40});
    run.advance(1500);
    run.close(1600);
    EXPECT_EQ(run.saved(), record(900, 700, 100, 200));
}

TEST(WindowStateSettling, AHiddenWindowAsksForItsLastPlaceOnScreenAgain) {
    using Pos = std::optional<ws::PhysicalPosition>;
    struct Case {
        const char* name;
        void (*play)(Session&);
        Pos want;
    };
    const Case cases[] = {
        {"dragged, then closed to the tray",
         [](Session& run) {
             run.store.records["main"] = record(900, 700, 100, 200);
             run.create();
             run.map(0, {100, 200}, {900, 700});
             run.configure(1000, {299, 135}, {900, 700});
             run.close(1050);  // before the move was reported: it goes in first
         },
         ws::PhysicalPosition{299, 135}},
        {"first run: where the window manager put it",
         [](Session& run) {
             run.create();
             run.map(0, {40, 60}, {1100, 780});
             run.advance(1000);
             run.close(1000);
         },
         ws::PhysicalPosition{40, 60}},
        {"shown again, moved again, hidden again: the newest place",
         [](Session& run) {
             run.store.records["main"] = record(900, 700, 100, 200);
             run.create();
             run.map(0, {100, 200}, {900, 700});
             run.advance(1000);
             run.close(1000);
             run.hide(1000);
             run.map(2000, {100, 200}, {900, 700});
             run.configure(2500, {500, 50}, {900, 700});
             run.advance(3000);
             run.close(3000);
         },
         ws::PhysicalPosition{500, 50}},
        {"hidden before it settled: the restore's request still stands",
         [](Session& run) {
             run.store.records["main"] = record(900, 700, 100, 200);
             run.create();
             run.map(0, {100, 200}, {900, 700});
             run.close(100);
             run.hide(100);
         },
         std::nullopt},
        {"never shown (login start)",
         [](Session& run) {
             run.store.records["main"] = record(900, 700, 100, 200);
             run.create();
         },
         std::nullopt},
        {"maximised: the window keeps that state itself",
         [](Session& run) {
             run.store.records["main"] = record(900, 700, 100, 200);
             run.create();
             run.map(0, {100, 200}, {900, 700});
             run.advance(1000);
             run.state(1000, true);
             run.configure(1010, {0, 0}, {1920, 1080});
             run.advance(1500);
             run.close(1500);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run;
        c.play(run);
        EXPECT_EQ(run.hidden(5000), c.want);
    }
}

TEST(WindowStateSettling, WithoutTrackedPositionNothingIsAskedForAgain) {
    Session run;
    run.store.aspects = ws::TrackedAspects::Size;
    run.create();
    run.map(0, {40, 60}, {1100, 780});
    run.advance(1000);
    EXPECT_EQ(run.hidden(2000), std::nullopt);
    EXPECT_EQ(ws::on_hidden(run.store, "other"), std::nullopt);
}

}  // namespace
