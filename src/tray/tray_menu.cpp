/*
 * Builds the tray menu and dispatches its events through the function records of the header: menu
 * identifiers lead to showing the window, quick-add, the login toggle or quitting, and a
 * left-button release on the icon shows the window. Quick-add first shows the main window, then
 * runs the page's hook script on it when the window came back with a script runner.
 */
#include "tray/tray_menu.hpp"

#include "app/translate.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::tray {

std::vector<MenuItem> tray_menu(bool login_start_enabled) {
    // The "add" item's accelerator comes from the same combination as the global shortcut, spelled
    // for menus as "CmdOrCtrl+Shift+Space".
    return {
        {"open", tr("Open olvary"), MenuItemKind::Plain, true, "", false},
        {"add", tr("Add an item…"), MenuItemKind::Plain, true,
         key_combination_text(quick_add_combination(), KeyNames::Menu), false},
        {"", "", MenuItemKind::Separator, true, "", false},
        {"login", tr("Start at login"), MenuItemKind::Check, true, "", login_start_enabled},
        {"", "", MenuItemKind::Separator, true, "", false},
        {"quit", tr("Quit olvary"), MenuItemKind::Plain, true, "", false},
    };
}

std::vector<std::string> split_accelerator(std::string_view accelerator) {
    std::vector<std::string> parts;
    while (!accelerator.empty()) {
        auto plus = accelerator.find('+');
        // A trailing "+" after a separator is the plus key itself.
        if (plus == 0 && accelerator.size() == 1) {
            parts.emplace_back("+");
            break;
        }
        if (plus == std::string_view::npos) {
            parts.emplace_back(accelerator);
            break;
        }
        // An empty piece, from a leading '+', is not added.
        if (plus > 0) parts.emplace_back(accelerator.substr(0, plus));
        accelerator.remove_prefix(plus + 1);
    }
    return parts;
}

void trigger_quick_add(const ShowMainWindow& show_main_window) {
    auto window = show_main_window();
    // With no window, or a window without a script runner, quick-add does nothing.
    if (!window) return;
    if (window->evaluate_script) window->evaluate_script(std::string(kQuickAddScript));
}

bool asks_for_quick_add(const std::vector<std::string>& args) {
    // Two entries: the program path and exactly one argument, so "--quick-add" followed by further
    // arguments does not count.
    return args.size() == 2 && args[1] == kQuickAddArgument;
}

void handle_tray_icon_event(const TrayIconEvent& event, const ShowMainWindow& show_main_window) {
    if (event.kind == PointerEvent::Click && event.button == PointerButton::Left && event.state == ButtonState::Up)
        show_main_window();
}

bool toggle_login_start(const LoginStartOps& login, const std::function<void(bool)>& set_mark) {
    // A failed query counts as off, so the toggle then enables.
    const bool was_on = login.is_enabled().value_or(false);
    if (was_on)
        login.disable();
    else
        login.enable();
    // When the fresh read fails, the mark assumes the flip took effect.
    const bool mark = login.is_enabled().value_or(!was_on);
    // set_mark may be empty; the mark is returned either way.
    if (set_mark) set_mark(mark);
    return mark;
}

void handle_menu_item(std::string_view id, const TrayMenuActions& actions) {
    if (id == "open")
        actions.show_main_window();
    else if (id == "add")
        trigger_quick_add(actions.show_main_window);
    else if (id == "login")
        toggle_login_start(actions.login, actions.set_login_mark);
    else if (id == "quit")
        actions.request_quit(0);
}

}  // namespace olvary::tray
