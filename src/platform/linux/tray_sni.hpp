// The tray icon on Linux: a StatusNotifierItem on the session bus with its
// menu exported over dbusmenu, and an XEmbed icon (GtkStatusIcon) with a GTK
// menu while no StatusNotifierWatcher is on the bus.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "platform/tray.hpp"

namespace olvary::platform {

// One image of an item's pixmap property: ARGB32, network byte order.
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// Decodes the PNG tray image.
std::expected<ArgbImage, std::string> decode_tray_image(std::string_view png);

// A menu accelerator text ("CmdOrCtrl+Shift+Space") as the modifier and key
// names of a dbusmenu "shortcut" entry ({"Control", "Shift", "space"}).
std::expected<std::vector<std::string>, std::string> dbusmenu_shortcut(std::string_view accelerator);

// Sets the key hint of the "Add an item…" entry to this accelerator text
// (the trigger the desktop bound); nullopt or an unknown key clears it.
void set_quick_add_hint(App& app, const std::optional<std::string>& accelerator);

// True while some tray shows the icon: a StatusNotifierWatcher accepted the
// item, or the XEmbed icon is docked in a system tray.
bool tray_icon_shown(const App& app);

}  // namespace olvary::platform
