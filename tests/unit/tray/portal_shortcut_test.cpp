/*
 * Tests three helpers on the desktop-portal shortcut path. The first decides from two environment
 * strings whether the session is Wayland. The second turns the trigger text a portal reports into
 * the tray's accelerator spelling. The third pairs portal Activated and Deactivated signals into
 * single press and release events. Each test walks a table of cases. The pairing test makes a new
 * PortalKeyState per case, because each result depends on the signals before it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tray/portal_shortcut.hpp"

namespace olvary::tray {
namespace {

// A non-empty display value alone gives true, even with session type x11. Otherwise the session
// type must read wayland in any letter case. Null and empty both count as unset.
TEST(WaylandSession, EitherVariableSaysSo) {
    struct Case {
        const char* wayland_display;
        const char* session_type;
        bool wayland;
    } cases[] = {
        {nullptr, nullptr, false},
        {"", "", false},
        {nullptr, "x11", false},
        {nullptr, "tty", false},
        {"wayland-0", nullptr, true},
        {"wayland-0", "x11", true},
        {nullptr, "wayland", true},
        {"", "Wayland", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_wayland_session(c.wayland_display, c.session_type), c.wayland)
            << (c.wayland_display ? c.wayland_display : "(unset)") << " / "
            << (c.session_type ? c.session_type : "(unset)");
}

// Modifier spellings such as CTRL, Ctrl, Meta, LOGO and the angle-bracket form map to Control,
// Shift, Super and Alt. Spaces around parts are dropped, the key keeps its letter case, and a +
// used as the key becomes plus.
TEST(PortalTrigger, ReportedTriggerAsAcceleratorText) {
    struct Case {
        const char* trigger;
        std::optional<std::string> accelerator;
    } cases[] = {
        // The XDG shortcuts form, as the program asks for it.
        {"CTRL+SHIFT+space", "Control+Shift+space"},
        // What desktops show to people.
        {"Ctrl+Shift+Space", "Control+Shift+Space"},
        {"Meta+Alt+K", "Super+Alt+K"},
        {"LOGO+F9", "Super+F9"},
        {" Ctrl + Shift + space ", "Control+Shift+space"},
        {"<Control><Shift>space", "Control+Shift+space"},
        {"<Super>a", "Super+a"},
        {"CTRL++", "Control+plus"},
        {"F12", "F12"},
        // Nothing the tray could show as keys.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Strg+Umschalt+Leertaste", std::nullopt},
        {"Press Ctrl and Space", std::nullopt},
        {"CTRL+", std::nullopt},
        {"<Control>", std::nullopt},
        {"<Control", std::nullopt},
        {"<Hyper>space", std::nullopt},
        {"Ctrl+Shift+Leer taste", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(accelerator_from_trigger(c.trigger), c.accelerator) << '"' << c.trigger << '"';
}

TEST(PortalKeys, HeldKeyIsOnePressAndOneRelease) {
    using S = PortalSignal;
    struct Case {
        std::vector<S> signals;
        std::vector<ShortcutState> delivered;
    } cases[] = {
        {{S::Activated, S::Deactivated}, {ShortcutState::Pressed, ShortcutState::Released}},
        // A desktop that repeats the activation while the key is held.
        {{S::Activated, S::Activated, S::Activated, S::Deactivated}, {ShortcutState::Pressed, ShortcutState::Released}},
        // A release without a press, and a second release, are nothing.
        {{S::Deactivated, S::Activated, S::Deactivated, S::Deactivated},
         {ShortcutState::Pressed, ShortcutState::Released}},
        // Two presses are two.
        {{S::Activated, S::Deactivated, S::Activated},
         {ShortcutState::Pressed, ShortcutState::Released, ShortcutState::Pressed}},
    };
    // State is created inside the loop so that a key left held by one case cannot affect the next.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PortalKeyState state;
        std::vector<ShortcutState> got;
        // pair_portal_signal yields a value only when a signal changes whether the key is held;
        // repeats and unmatched releases yield nothing.
        for (S s : cases[i].signals)
            if (auto d = pair_portal_signal(state, s)) got.push_back(*d);
        EXPECT_EQ(got, cases[i].delivered) << "case " << i;
    }
}

}  // namespace
}  // namespace olvary::tray
