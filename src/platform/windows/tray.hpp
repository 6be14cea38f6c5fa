// The tray icon in the notification area (Shell_NotifyIconW, version 4) with
// its popup menu. A hidden window of the event-loop thread receives the
// icon's events and the menu's commands.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tray/tray_menu.hpp"

namespace olvary::platform {

inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
inline constexpr UINT kFirstMenuCommand = 100;

struct Tray {
    HWND window = nullptr;
    HMENU menu = nullptr;
    HICON icon = nullptr;
    UINT icon_id = 1;
    std::wstring tooltip;
    std::vector<std::string> command_ids;  // item identifier per command, from kFirstMenuCommand
    UINT login_command = 0;
    UINT taskbar_created = 0;  // the shell's broadcast after Explorer restarts
    tray::TrayMenuActions actions;
    // What a click on the latest balloon does; nothing once it is gone.
    std::function<void()> balloon_click;
};

// "CmdOrCtrl+Shift+Space" as Windows menus write it: "Ctrl+Shift+Space".
std::wstring windows_accelerator_text(std::string_view accelerator);

// An icon from PNG bytes (the tray image asset); nullptr when the system
// cannot decode them.
HICON icon_from_png(std::span<const std::uint8_t> png);

// Builds the menu from the tray menu's items and adds the icon. The tray
// sets the "Start at login" mark itself; `actions.set_login_mark` is
// replaced. `icon` stays owned by the caller.
std::expected<std::unique_ptr<Tray>, std::string> make_tray(bool login_start_enabled, tray::TrayMenuActions actions,
                                                            HICON icon);

// Removes the icon and frees the menu and the window.
void destroy_tray(Tray& tray);

// The tray that create_tray made for the running program; nullptr before.
Tray* running_tray();

// Whether the menu item with this identifier carries the check mark.
bool menu_item_checked(const Tray& tray, std::string_view id);

// The command a menu selection of this item sends; 0 for unknown items.
UINT menu_command(const Tray& tray, std::string_view id);

}  // namespace olvary::platform
