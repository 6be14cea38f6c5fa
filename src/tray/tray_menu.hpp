// The tray's behaviour: the menu it shows, what its icon and menu items do,
// the start-at-login toggle and quick-add.
// Everything here reaches windows and the login entry through the function
// records below, so the platform code binds them and tests hand in fakes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/identity.hpp"

namespace olvary::tray {

inline constexpr std::string_view kQuickAddScript = "window.__olvaryQuickAdd && window.__olvaryQuickAdd()";

inline constexpr std::string_view kTrayTooltip = kProductName;
inline constexpr std::string_view kTrayImageAsset = "tray-icon.png";

enum class MenuItemKind { Plain, Check, Separator };

struct MenuItem {
    std::string id;           // empty for separators
    std::string label;
    MenuItemKind kind = MenuItemKind::Plain;
    bool enabled = true;
    std::string accelerator;  // hint shown beside the label; empty for none
    bool checked = false;     // check items only
};

// The tray menu from top to bottom; the "login" check item carries
// `login_start_enabled` as its mark.
std::vector<MenuItem> tray_menu(bool login_start_enabled);

// Accelerator text as modifier names and key name in the order written
// ("CmdOrCtrl+Shift+Space" -> {"CmdOrCtrl", "Shift", "Space"}).
std::vector<std::string> split_accelerator(std::string_view accelerator);

using ShowMainWindow = std::function<std::optional<WindowHandle>()>;

// Shows the main window and asks its page to run the quick-add hook; the
// script's outcome is not awaited.
void trigger_quick_add(const ShowMainWindow& show_main_window);

// The desktop entry's "New item" action starts the program with this one
// argument; handed to the running copy, it runs quick-add there.
inline constexpr std::string_view kQuickAddArgument = "--quick-add";
// True when `args` (the program path first) is exactly that one argument.
bool asks_for_quick_add(const std::vector<std::string>& args);

// Pointer events on the tray icon.
enum class PointerEvent { Click, Move };
enum class PointerButton { NoButton, Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
    PointerEvent kind = PointerEvent::Click;
    PointerButton button = PointerButton::Left;
    ButtonState state = ButtonState::Up;
};

// Only the left button's release shows the window; the host opens the menu
// on the right button itself.
void handle_tray_icon_event(const TrayIconEvent& event, const ShowMainWindow& show_main_window);

// Start at login, as the tray sees it. `is_enabled` answers nullopt when the
// query failed; the outcome of enabling and disabling is not examined.
struct LoginStartOps {
    std::function<std::optional<bool>()> is_enabled;
    std::function<void()> enable;
    std::function<void()> disable;
};

// Flips the login entry from the state read now (not from the mark shown),
// then sets the mark from a fresh read, or to the opposite of the old state
// when that read fails. Returns the mark it set.
bool toggle_login_start(const LoginStartOps& login, const std::function<void(bool checked)>& set_mark);

struct TrayMenuActions {
    ShowMainWindow show_main_window;
    LoginStartOps login;
    std::function<void(bool checked)> set_login_mark;
    std::function<void(int status)> request_quit;
};

// Runs the item with this identifier (exact match); unknown ones do nothing.
void handle_menu_item(std::string_view id, const TrayMenuActions& actions);

}  // namespace olvary::tray
