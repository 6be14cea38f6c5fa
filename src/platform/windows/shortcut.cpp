#include "platform/windows/shortcut.hpp"

#include <cstdio>

#include "platform/windows/wide.hpp"

namespace olvary::platform {

std::expected<void, std::string> register_quick_add_hotkey(HWND window, int id) {
    if (RegisterHotKey(window, id, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_SPACE)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
        return std::unexpected("HotKey already registered: " + tray::describe_shortcut(tray::kQuickAddShortcut));
    return std::unexpected("Unable to register hotkey: " + error_text(error));
}

std::string shortcut_failure_line(const std::string& error) {
    return "olvary: couldn't set the quick-add shortcut: " + error + "\n";
}

bool register_quick_add_or_report(HWND window, int id) {
    auto registered = register_quick_add_hotkey(window, id);
    if (registered) return true;
    const std::string line = shortcut_failure_line(registered.error());
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return false;
}

tray::Shortcut shortcut_of_hotkey(LPARAM lparam) {
    const UINT modifiers = LOWORD(lparam);
    tray::Shortcut shortcut;
    if (modifiers & MOD_CONTROL) shortcut.modifiers |= tray::kControl;
    if (modifiers & MOD_SHIFT) shortcut.modifiers |= tray::kShift;
    if (modifiers & MOD_ALT) shortcut.modifiers |= tray::kAlt;
    if (modifiers & MOD_WIN) shortcut.modifiers |= tray::kSuper;
    shortcut.key = HIWORD(lparam) == VK_SPACE ? tray::Key::Space : tray::Key::Other;
    return shortcut;
}

void handle_hotkey_message(LPARAM lparam, const tray::ShowMainWindow& show_main_window) {
    tray::handle_shortcut_event(shortcut_of_hotkey(lparam), tray::ShortcutState::Pressed, show_main_window);
}

}  // namespace olvary::platform
