#include <gtest/gtest.h>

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

TEST(ShortcutHandler, Describe) {
    EXPECT_EQ(describe_shortcut(kQuickAddShortcut), "Control+Shift+Space");
    EXPECT_EQ(describe_shortcut({kControl | kShift | kAlt, Key::Space}), "Control+Shift+Alt+Space");
}

}  // namespace
}  // namespace olvary::tray
