#include <gtest/gtest.h>

#include <vector>

#include "fake_window.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::tray {
namespace {

TEST(ShortcutHandler, OnlyPressOfExactlyControlShiftSpace) {
    struct Case {
        Shortcut shortcut;
        ShortcutState state;
        bool runs;
    } cases[] = {
        {{kControl | kShift, Key::Space}, ShortcutState::Pressed, true},
        {{kControl | kShift, Key::Space}, ShortcutState::Released, false},
        {{kControl, Key::Space}, ShortcutState::Pressed, false},
        {{kShift, Key::Space}, ShortcutState::Pressed, false},
        {{kControl | kShift | kAlt, Key::Space}, ShortcutState::Pressed, false},
        {{kControl | kShift | kSuper, Key::Space}, ShortcutState::Pressed, false},
        {{kControl | kShift, Key::Other}, ShortcutState::Pressed, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FakeWindow window;
        handle_shortcut_event(cases[i].shortcut, cases[i].state, window.shower());
        EXPECT_EQ(window.calls.size(), cases[i].runs ? 2u : 0u) << describe_shortcut(cases[i].shortcut) << " " << i;
    }
}

// What a key grab reports while the combination is held, released and
// pressed again; every backend's events go through this pairing.
TEST(ShortcutHandler, PairsReportedPressesAndReleases) {
    using S = ShortcutState;
    struct Case {
        const char* name;
        std::vector<S> reported;
        std::vector<S> delivered;
    };
    const std::vector<Case> cases = {
        {"auto-repeat presses while held are one press", {S::Pressed, S::Pressed, S::Pressed, S::Released},
         {S::Pressed, S::Released}},
        {"a release without a press is none", {S::Released, S::Released}, {}},
        {"the release after a press is delivered once", {S::Pressed, S::Released, S::Released},
         {S::Pressed, S::Released}},
        {"two presses are two", {S::Pressed, S::Released, S::Pressed, S::Released},
         {S::Pressed, S::Released, S::Pressed, S::Released}},
    };
    for (const Case& c : cases) {
        HeldShortcut state;
        std::vector<S> got;
        for (S s : c.reported)
            if (auto d = pair_shortcut_event(state, s)) got.push_back(*d);
        EXPECT_EQ(got, c.delivered) << c.name;
    }
}

TEST(ShortcutHandler, Describe) {
    EXPECT_EQ(describe_shortcut(kQuickAddShortcut), "Control+Shift+Space");
    EXPECT_EQ(describe_shortcut({kControl | kShift | kAlt, Key::Space}), "Control+Shift+Alt+Space");
}

}  // namespace
}  // namespace olvary::tray
