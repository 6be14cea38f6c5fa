/*
 * Unit tests for the main-window helpers: the exact match for the hidden-start flag, the fixed
 * order of restore steps in show_main_window, the choice of workspace, and a close action that
 * depends on a tray. Fake window handles are built inside App::find_window and log each call as a
 * string, so one comparison checks both which steps ran and their order.
 */
#include <gtest/gtest.h>

#include "window/main_window.hpp"

using namespace olvary;

namespace {

// Each argument, including the first (the program path), must equal "--hidden" byte for byte.
// Prefixes, suffixes, case changes, spaces and an embedded NUL all fail. The explicit length 10
// keeps the NUL and the trailing x in the string, so a comparison that stopped at the NUL would
// match by mistake.
TEST(StartHidden, OnlyTheExactArgumentCounts) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const Case cases[] = {
        {{"olvary"}, false},
        {{"olvary", "--hidden"}, true},
        {{"olvary", "x", "--hidden"}, true},
        {{"--hidden"}, true},  // the program path counts too
        {{"olvary", "--hidden=1"}, false},
        {{"olvary", "--HIDDEN"}, false},
        {{"olvary", "-hidden"}, false},
        {{"olvary", " --hidden"}, false},
        {{"olvary", "--hidden "}, false},
        {{"olvary", std::string("--hidden\0x", 10)}, false},
    };
    // The last argument goes into the failure message to show which case failed.
    for (const Case& c : cases) EXPECT_EQ(window::start_hidden(c.args), c.hidden) << c.args.back();
}

// Unminimize and show both return false, yet show_main_window still goes on to focus and still
// returns the window. With no token, focus gets an empty string, which is why the expected entry
// is "focus " with a trailing space.
TEST(ShowMainWindow, RunsEveryStepInOrderEvenWhenOneFails) {
    App app;
    std::vector<std::string> calls;
    app.find_window = [&](std::string_view label) -> std::optional<WindowHandle> {
        calls.push_back("find " + std::string(label));
        WindowHandle w;
        w.label = std::string(label);
        w.unminimize = [&] { calls.push_back("unminimize"); return false; };
        w.show = [&] { calls.push_back("show"); return false; };
        w.focus = [&](const std::string& token) { calls.push_back("focus " + token); return true; };
        return w;
    };
    auto window = window::show_main_window(app);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->label, "main");
    EXPECT_EQ(calls, (std::vector<std::string>{"find main", "unminimize", "show", "focus "}));
    // A launch's startup token reaches the focus request.
    calls.clear();
    window::show_main_window(app, "token-1");
    EXPECT_EQ(calls, (std::vector<std::string>{"find main", "unminimize", "show", "focus token-1"}));
}

// A default App has no find_window set, and the call must return nullopt without invoking it. A
// lookup that finds nothing must also give nullopt.
TEST(ShowMainWindow, NothingBeforeTheWindowExists) {
    App app;
    EXPECT_FALSE(window::show_main_window(app).has_value());
    app.find_window = [](std::string_view) -> std::optional<WindowHandle> { return std::nullopt; };
    EXPECT_FALSE(window::show_main_window(app).has_value());
}

}  // namespace

namespace {

// Trace of one case: a window on 1 with current 0 moves to 0. It does not move when both are
// equal, when either side is unknown, or when either side is kAllWorkspaces.
TEST(WorkspaceToMoveTo, OnlyAWindowOnAnotherWorkspaceMoves) {
    using W = std::optional<unsigned long>;
    struct Case {
        W window, current, move;
    };
    const Case cases[] = {
        {1, 0, 0},
        {0, 3, 3},
        {2, 2, std::nullopt},
        {window::kAllWorkspaces, 0, std::nullopt},  // sticky: on every workspace already
        {std::nullopt, 0, std::nullopt},            // withdrawn or no property: the WM places it
        {1, std::nullopt, std::nullopt},            // no workspaces at all
        {1, window::kAllWorkspaces, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window::workspace_to_move_to(c.window, c.current), c.move)
            << c.window.value_or(99) << " " << c.current.value_or(99);
}

// Hiding with no tray icon would leave no way back to the window.
TEST(CloseAction, HidesOnlyWhileATrayShowsTheWayBack) {
    EXPECT_EQ(window::close_action(true), window::CloseAction::Hide);
    EXPECT_EQ(window::close_action(false), window::CloseAction::Minimise);
}

}  // namespace
