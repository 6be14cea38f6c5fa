// The quick-add shortcut as a system hotkey: Control+Shift+Space, no repeat
// while held, delivered as WM_HOTKEY to a window of the event-loop thread.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "tray/quick_add_shortcut.hpp"

namespace olvary::platform {

inline constexpr int kQuickAddHotkeyId = 1;

// Registers the quick-add shortcut for `window`. The error is the facility's
// text: "HotKey already registered: Control+Shift+Space" when another
// program holds it, "Unable to register hotkey: " and the system's message
// otherwise.
std::expected<void, std::string> register_quick_add_hotkey(HWND window, int id = kQuickAddHotkeyId);

// The line written to the standard error stream when registration fails.
std::string shortcut_failure_line(const std::string& error);

// Registers, and writes the failure line to the standard error stream when
// that fails; the program goes on either way.
bool register_quick_add_or_report(HWND window, int id = kQuickAddHotkeyId);

// The shortcut that a WM_HOTKEY message names.
tray::Shortcut shortcut_of_hotkey(LPARAM lparam);

// WM_HOTKEY is a press; the quick-add handler decides what it means.
void handle_hotkey_message(LPARAM lparam, const tray::ShowMainWindow& show_main_window);

}  // namespace olvary::platform
