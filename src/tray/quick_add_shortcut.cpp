#include "tray/quick_add_shortcut.hpp"

namespace olvary::tray {

std::string describe_shortcut(const Shortcut& shortcut) {
    std::string text;
    auto add = [&](std::string_view part) {
        if (!text.empty()) text += '+';
        text += part;
    };
    if (shortcut.modifiers & kControl) add("Control");
    if (shortcut.modifiers & kShift) add("Shift");
    if (shortcut.modifiers & kAlt) add("Alt");
    if (shortcut.modifiers & kSuper) add("Super");
    add(shortcut.key == Key::Space ? "Space" : "Unidentified");
    return text;
}

std::optional<ShortcutState> pair_shortcut_event(HeldShortcut& state, ShortcutState reported) {
    const bool press = reported == ShortcutState::Pressed;
    if (state.held == press) return std::nullopt;
    state.held = press;
    return reported;
}

void handle_shortcut_event(const Shortcut& shortcut, ShortcutState state, const ShowMainWindow& show_main_window) {
    if (state != ShortcutState::Pressed) return;
    if (shortcut != kQuickAddShortcut) return;
    trigger_quick_add(show_main_window);
}

}  // namespace olvary::tray
