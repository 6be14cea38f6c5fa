/*
 * Tests the tray menu and its actions: the fixed item list, quick add, icon clicks, dispatch of
 * menu item ids, and toggling start at login. FakeWindow and FakeLogin record each call in order,
 * so tests compare call lists to see what ran. FakeLogin's flags make a query or a change fail, to
 * drive the toggle's fallbacks. TrayMenuActions bundles the window shower, the login operations, a
 * callback that sets the login item's mark, and a quit callback. handle_menu_item routes each id
 * to these.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_window.hpp"
#include "tray/tray_menu.hpp"

namespace olvary::tray {
namespace {

// The login entry as the tray sees it: a state and switchable failures.
struct FakeLogin {
    // The login state the fake reports, changed only by an enable or disable that does not fail.
    bool on = false;
    bool query_fails = false;        // every query
    bool second_query_fails = false; // only queries after a change was asked for
    bool change_fails = false;
    // Set by either change operation, even a failing one, so second_query_fails affects only the
    // queries made after a change was attempted.
    bool changed = false;
    std::vector<std::string> calls;

    // The three operations are given in the order query, enable, disable. Query returns nullopt
    // when it fails and the current state otherwise.
    LoginStartOps ops() {
        return {
            [this]() -> std::optional<bool> {
                calls.push_back("query");
                if (query_fails || (changed && second_query_fails)) return std::nullopt;
                return on;
            },
            [this] {
                calls.push_back("enable");
                changed = true;
                if (!change_fails) on = true;
            },
            [this] {
                calls.push_back("disable");
                changed = true;
                if (!change_fails) on = false;
            },
        };
    }
};

// Ids, labels, kinds and accelerators are compared item by item. Separators have an empty id and
// label, only add carries an accelerator, and every item must be enabled.
TEST(TrayMenu, EntriesInOrderWithExactLabels) {
    auto items = tray_menu(false);
    ASSERT_EQ(items.size(), 6u);
    struct Want {
        const char* id;
        const char* label;
        MenuItemKind kind;
        const char* accelerator;
    };
    const Want want[] = {
        {"open", "Open olvary", MenuItemKind::Plain, ""},
        {"add", "Add an item\xE2\x80\xA6", MenuItemKind::Plain, "CmdOrCtrl+Shift+Space"},
        {"", "", MenuItemKind::Separator, ""},
        {"login", "Start at login", MenuItemKind::Check, ""},
        {"", "", MenuItemKind::Separator, ""},
        {"quit", "Quit olvary", MenuItemKind::Plain, ""},
    };
    // The size was asserted first, so want[i] is never read past its six entries.
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].id, want[i].id);
        EXPECT_EQ(items[i].label, want[i].label);
        EXPECT_EQ(items[i].kind, want[i].kind);
        EXPECT_EQ(items[i].accelerator, want[i].accelerator);
        EXPECT_TRUE(items[i].enabled);
    }
}

TEST(TrayMenu, LoginItemMarkFollowsStateAtSetup) {
    // Only the login item is checked, and only when tray_menu is given true.
    for (bool on : {false, true}) {
        for (const auto& item : tray_menu(on))
            EXPECT_EQ(item.checked, item.id == "login" && on) << item.id << " on=" << on;
    }
}

// Parts are split on +, but a + that is the last part, as in Control++, is kept as the key. Empty
// text gives no parts.
TEST(TrayMenu, SplitAccelerator) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {"CmdOrCtrl+Shift+Space", {"CmdOrCtrl", "Shift", "Space"}},
        {"Space", {"Space"}},
        {"Control++", {"Control", "+"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_accelerator(c.text), c.parts) << c.text;
}

// The window is shown first, and then a script runs that calls the hook only if the page has
// defined it.
TEST(QuickAdd, ShowsWindowThenRunsHookScript) {
    FakeWindow window;
    trigger_quick_add(window.shower());
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "show_main_window", "eval:window.__olvaryQuickAdd && window.__olvaryQuickAdd()"}));
}

// When the shower returns no window, no script is evaluated.
TEST(QuickAdd, NoWindowNoScript) {
    FakeWindow window;
    window.exists = false;
    trigger_quick_add(window.shower());
    EXPECT_EQ(window.calls, std::vector<std::string>{"show_main_window"});
}

// A script that reports failure is not run again: the calls stay at one show and one evaluation.
TEST(QuickAdd, FailedEvaluationIsIgnoredAndNotRetried) {
    FakeWindow window;
    window.script_fails = true;
    trigger_quick_add(window.shower());
    EXPECT_EQ(window.calls.size(), 2u);
}

// Only a Click of the Left button in the Up state shows the window. Showing records exactly one
// call because no script follows.
TEST(TrayIcon, OnlyLeftReleaseShowsWindow) {
    struct Case {
        TrayIconEvent event;
        bool shows;
    } cases[] = {
        {{PointerEvent::Click, PointerButton::Left, ButtonState::Up}, true},
        {{PointerEvent::Click, PointerButton::Left, ButtonState::Down}, false},
        {{PointerEvent::Click, PointerButton::Right, ButtonState::Up}, false},
        {{PointerEvent::Click, PointerButton::Right, ButtonState::Down}, false},
        {{PointerEvent::Click, PointerButton::Middle, ButtonState::Up}, false},
        {{PointerEvent::Move, PointerButton::NoButton, ButtonState::Up}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FakeWindow window;
        handle_tray_icon_event(cases[i].event, window.shower());
        EXPECT_EQ(window.calls.size(), cases[i].shows ? 1u : 0u) << "case " << i;
    }
}

// Ids must match exactly. A different letter case, a trailing space, an empty id or an unknown id
// does nothing. login queries, enables (the fake starts off) and queries again. quit calls the
// quit callback with status 0.
TEST(MenuHandler, DispatchesByExactIdentifier) {
    struct Case {
        const char* id;
        std::vector<std::string> window_calls;
        std::vector<std::string> login_calls;
        std::vector<int> quits;
    } cases[] = {
        {"open", {"show_main_window"}, {}, {}},
        {"add", {"show_main_window", "eval:window.__olvaryQuickAdd && window.__olvaryQuickAdd()"}, {}, {}},
        {"login", {}, {"query", "enable", "query"}, {}},
        {"quit", {}, {}, {0}},
        {"Open", {}, {}, {}},
        {"QUIT", {}, {}, {}},
        {"open ", {}, {}, {}},
        {"", {}, {}, {}},
        {"main", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        FakeWindow window;
        FakeLogin login;
        std::vector<int> quits;
        std::vector<bool> marks;
        TrayMenuActions actions{window.shower(), login.ops(), [&](bool m) { marks.push_back(m); },
                                [&](int status) { quits.push_back(status); }};
        handle_menu_item(c.id, actions);
        EXPECT_EQ(window.calls, c.window_calls);
        EXPECT_EQ(login.calls, c.login_calls);
        EXPECT_EQ(quits, c.quits);
        // The mark is set exactly once whenever the login operations were used, and never
        // otherwise.
        EXPECT_EQ(marks.size(), c.login_calls.empty() ? 0u : 1u);
    }
}

// toggle_login_start always queries, changes, then queries again. The first reading chooses the
// change: on gives disable, while off or a failed query gives enable. The mark and the return
// value come from the second reading. If the second query fails, they are the opposite of the
// first reading, with a failed first reading counting as off.
TEST(ToggleLoginStart, ActsOnStateReadAtClickAndMarksWhatFollows) {
    struct Case {
        const char* name;
        bool on;
        bool query_fails;
        bool second_query_fails;
        bool change_fails;
        const char* action;
        bool mark;
    } cases[] = {
        {"off, enable works", false, false, false, false, "enable", true},
        {"on, disable works", true, false, false, false, "disable", false},
        {"on, disable fails: stays checked", true, false, false, true, "disable", true},
        {"off, enable fails: stays unchecked", false, false, false, true, "enable", false},
        {"query fails: counts as off, both fail: checked", false, true, false, false, "enable", true},
        {"on, re-read fails: opposite of on", true, false, true, false, "disable", false},
        {"off, re-read fails: opposite of off", false, false, true, true, "enable", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLogin login;
        login.on = c.on;
        login.query_fails = c.query_fails;
        login.second_query_fails = c.second_query_fails;
        login.change_fails = c.change_fails;
        std::vector<bool> marks;
        bool result = toggle_login_start(login.ops(), [&](bool m) { marks.push_back(m); });
        EXPECT_EQ(login.calls, (std::vector<std::string>{"query", c.action, "query"}));
        EXPECT_EQ(marks, std::vector<bool>{c.mark});
        EXPECT_EQ(result, c.mark);
    }
}

// The mark shown in the menu plays no part: a checked item whose entry the
// user switched off elsewhere is enabled again and stays checked.
TEST(ToggleLoginStart, IgnoresShownMark) {
    FakeLogin login;  // reads off although the menu shows it checked
    std::vector<bool> marks;
    // The shower returns no window; only the login operations matter here.
    TrayMenuActions actions{[] { return std::nullopt; }, login.ops(), [&](bool m) { marks.push_back(m); },
                            [](int) {}};
    handle_menu_item("login", actions);
    // The change is chosen from the fresh query, which reads off, so it is enable whatever mark
    // the menu showed.
    EXPECT_EQ(login.calls[1], "enable");
    EXPECT_TRUE(login.on);
    EXPECT_EQ(marks, std::vector<bool>{true});
}

}  // namespace
}  // namespace olvary::tray
