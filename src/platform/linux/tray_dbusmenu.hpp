// The tray's menu exported over dbusmenu, for the StatusNotifierItem's host
// to show.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "tray/tray_menu.hpp"

namespace olvary::platform {

struct Tray;

// A menu accelerator text ("CmdOrCtrl+Shift+Space") as the modifier and key
// names of a dbusmenu "shortcut" entry ({"Control", "Shift", "space"}).
std::expected<std::vector<std::string>, std::string> dbusmenu_shortcut(std::string_view accelerator);

// Builds the menu's items into the record (menu_root, login_item, add_item).
Status build_dbusmenu(Tray& t, const std::vector<tray::MenuItem>& items);

// The start-at-login check mark.
void set_dbusmenu_mark(Tray& t, bool checked);

// The key hint of the "Add an item…" entry; no names clears it.
void set_dbusmenu_hint(Tray& t, const std::vector<std::string>& names);

}  // namespace olvary::platform
