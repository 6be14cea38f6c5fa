// The tray on Linux: a StatusNotifierItem on the session bus (tray_item)
// with its menu exported over dbusmenu (tray_dbusmenu), and an XEmbed icon
// (GtkStatusIcon) with a GTK menu (tray_xembed) while no StatusNotifierWatcher
// is on the bus. This is the record they share and the facility's entry.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "platform/linux/tray_item.hpp"
#include "platform/tray.hpp"
#include "tray/tray_menu.hpp"

namespace olvary::platform {

// A reference we own, given back when the holder goes.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// A GTK menu lives in a toplevel of its own that keeps it alive: it is
// destroyed, then our reference is given back.
struct DestroyWidget {
    void operator()(GtkWidget* widget) const {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
};
using OwnedMenu = std::unique_ptr<GtkWidget, DestroyWidget>;

// The menu item's id (tray::MenuItem::id) on both menus' items.
inline constexpr const char* kItemIdKey = "olvary-item-id";

// Handlers, D-Bus callbacks and idle calls get a pointer to this record; its
// destructor stops every one of them before the objects go.
struct Tray : std::enable_shared_from_this<Tray> {
    Tray() = default;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray();

    tray::TrayMenuActions actions;

    ArgbImage image;
    Ref<GdkPixbuf> pixbuf;
    std::string icon_theme_path;

    Ref<DbusmenuMenuitem> menu_root;
    Ref<DbusmenuServer> menu_server;
    DbusmenuMenuitem* login_item = nullptr;  // held by menu_root
    DbusmenuMenuitem* add_item = nullptr;

    OwnedMenu gtk_menu;
    GtkCheckMenuItem* gtk_login_item = nullptr;  // held by gtk_menu
    GtkWidget* gtk_add_item = nullptr;
    bool setting_gtk_mark = false;
    Ref<GtkStatusIcon> status_icon;

    Ref<GDBusConnection> bus;
    // Cancels the pending registration with the watcher.
    Ref<GCancellable> cancellable{g_cancellable_new()};
    // Hears of a new session bus, and of losing it.
    unsigned bus_watch = 0;
    guint object_id = 0;
    guint owner_id = 0;
    guint watcher_id = 0;
    std::string service_name;
    bool name_owned = false;
    bool watcher_present = false;
    // The watcher accepted the item: some host may show it.
    bool item_registered = false;
};

inline Tray* tray_of(gpointer data) { return static_cast<Tray*>(data); }

// Sets the key hint of the "Add an item…" entry to this accelerator text
// (the trigger the desktop bound); nullopt or an unknown key clears it.
void set_quick_add_hint(App& app, const std::optional<std::string>& accelerator);

// True while some tray shows the icon: a StatusNotifierWatcher accepted the
// item, or the XEmbed icon is docked in a system tray.
bool tray_icon_shown(const App& app);

}  // namespace olvary::platform
