// The tray's stand-in while no StatusNotifierWatcher is on the bus: an
// XEmbed icon (GtkStatusIcon) with a GTK menu.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "platform/linux/tray.hpp"
#include "tray/tray_menu.hpp"

namespace olvary::platform {

// Builds the GTK menu into the record (gtk_menu, gtk_login_item, gtk_add_item).
Status build_gtk_menu(Tray& t, const std::vector<tray::MenuItem>& items);

// The start-at-login check mark (setting it is no click).
void set_gtk_menu_mark(Tray& t, bool checked);

// The key hint beside "Add an item…"; no names clears it.
void set_gtk_menu_hint(Tray& t, const std::vector<std::string>& names);

// The icon's image: the item's ARGB back in RGBA.
Ref<GdkPixbuf> xembed_pixbuf(const ArgbImage& image);

// Shows the icon (made on first use) or hides it.
void show_status_icon(Tray& t, bool visible);

// True while the icon is shown and docked in a system tray.
bool xembed_icon_docked(const Tray& t);

}  // namespace olvary::platform
