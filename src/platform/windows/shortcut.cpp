// The quick-add shortcut as a system hotkey, and its registration as the
// setup step asks for it.
#include "platform/windows/shortcut.hpp"

#include <cstdio>

#include "platform/shortcut.hpp"
#include "platform/windows/wide.hpp"
#include "window/main_window.hpp"
#include "windows/hotkey.hpp"

namespace olvary::platform {

namespace {

// The shortcut's window lives as long as the run.
HWND g_hotkey_window = nullptr;
// Set by register_quick_add_shortcut_or_report; until then the window procedure passes WM_HOTKEY
// on to the default procedure.
App* g_app = nullptr;

LRESULT CALLBACK hotkey_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Only the quick-add id is handled here; every other hotkey and message goes to
    // DefWindowProcW.
    if (msg == WM_HOTKEY && wparam == kQuickAddHotkeyId && g_app) {
        App& app = *g_app;
        handle_hotkey_message(lparam, [&app] { return window::show_main_window(app); });
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

// hotkey_of builds the modifiers and key from the windows:: constants, and these go straight to
// RegisterHotKey; this check keeps them equal to the Win32 values.
static_assert(windows::kModAlt == MOD_ALT && windows::kModControl == MOD_CONTROL && windows::kModShift == MOD_SHIFT &&
              windows::kModWin == MOD_WIN && windows::kModNoRepeat == MOD_NOREPEAT && windows::kVkSpace == VK_SPACE);

std::expected<void, std::string> register_quick_add_hotkey(HWND window, int id) {
    const auto hotkey = windows::hotkey_of(tray::quick_add_combination());
    // hotkey_of gives nothing when the combination's key has no virtual-key code.
    if (!hotkey) return std::unexpected("Unable to register hotkey: no key code for " + tray::quick_add_combination().key);
    if (RegisterHotKey(window, id, hotkey->modifiers, hotkey->virtual_key)) return {};
    const DWORD error = GetLastError();
    // Another program holds the same combination; this case gets its own message, which names the
    // shortcut.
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

// For WM_HOTKEY, the low word of lParam holds the modifiers and the high word holds the
// virtual-key code.
tray::Shortcut shortcut_of_hotkey(LPARAM lparam) { return windows::shortcut_of_hotkey(LOWORD(lparam), HIWORD(lparam)); }

void handle_hotkey_message(LPARAM lparam, const tray::ShowMainWindow& show_main_window) {
    tray::handle_shortcut_event(shortcut_of_hotkey(lparam), tray::ShortcutState::Pressed, show_main_window);
}

void register_quick_add_shortcut_or_report(App& app) {
    g_app = &app;
    // The class and window are created once for the run; a later call reuses them and only updates
    // g_app before registering.
    if (!g_hotkey_window) {
        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = hotkey_proc;
        wc.hInstance = module;
        wc.lpszClassName = L"com.olvary.desktop-hotkey";
        // The result is not checked; a failed registration shows up as CreateWindowExW failing
        // below.
        RegisterClassExW(&wc);
        // HWND_MESSAGE makes a message-only window: it has no visible surface but still receives
        // the WM_HOTKEY messages that RegisterHotKey sends to it.
        g_hotkey_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    }
    if (!g_hotkey_window) {
        std::fputs(shortcut_failure_line("Unable to register hotkey: " + error_text(GetLastError())).c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    register_quick_add_or_report(g_hotkey_window);
}

}  // namespace olvary::platform
