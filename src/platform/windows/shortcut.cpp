#include "platform/windows/shortcut.hpp"

#include <cstdio>

#include "platform/windows/wide.hpp"
#include "windows/hotkey.hpp"

namespace olvary::platform {

static_assert(windows::kModAlt == MOD_ALT && windows::kModControl == MOD_CONTROL && windows::kModShift == MOD_SHIFT &&
              windows::kModWin == MOD_WIN && windows::kModNoRepeat == MOD_NOREPEAT && windows::kVkSpace == VK_SPACE);

std::expected<void, std::string> register_quick_add_hotkey(HWND window, int id) {
    const auto hotkey = windows::hotkey_of(tray::quick_add_combination());
    if (!hotkey) return std::unexpected("Unable to register hotkey: no key code for " + tray::quick_add_combination().key);
    if (RegisterHotKey(window, id, hotkey->modifiers, hotkey->virtual_key)) return {};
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

tray::Shortcut shortcut_of_hotkey(LPARAM lparam) { return windows::shortcut_of_hotkey(LOWORD(lparam), HIWORD(lparam)); }

void handle_hotkey_message(LPARAM lparam, const tray::ShowMainWindow& show_main_window) {
    tray::handle_shortcut_event(shortcut_of_hotkey(lparam), tray::ShortcutState::Pressed, show_main_window);
}

}  // namespace olvary::platform
