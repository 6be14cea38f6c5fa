/*
 * Builds the Linux tray. One menu description feeds two menus: a dbusmenu tree exported for
 * StatusNotifierItem hosts, and a GTK menu for the fallback XEmbed status icon. create_tray fills
 * a shared Tray record with actions, both menus, the decoded image and an icon theme path, then
 * export_item publishes the item and follows the session bus. Whether a watcher is present decides
 * whether the item or the XEmbed icon is what shows. Every handler and D-Bus callback receives the
 * raw Tray pointer, and the destructor disconnects or cancels each of them before releasing the
 * objects.
 */
#include "platform/linux/tray_sni.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/assets.hpp"
#include "app/identity.hpp"
#include "platform/files.hpp"
#include "platform/linux/png.hpp"
#include "platform/linux/session_bus.hpp"
#include "state/login_start.hpp"
#include "tray/quick_add_shortcut.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Used both as the dbusmenu server's path and as the item's Menu property, so the host finds the
// menu at the path it is told.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Key under which each menu item's id string is stored on its GObject. g_free releases the string
// together with the item.
constexpr const char* kItemIdKey = "olvary-item-id";

// Introspection for the item interface. Every property is read-only, so the vtable has no setter.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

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

// Frees the parsed introspection data on each return path of export_on.
struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};

}  // namespace

// Handlers, D-Bus callbacks and idle calls get a pointer to this record; its
// destructor stops every one of them before the objects go.
struct Tray : std::enable_shared_from_this<Tray> {
    Tray() = default;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray();

    // Callbacks into the application; the menu handlers and icon events all go through these.
    tray::TrayMenuActions actions;

    // The item's pixmap in ARGB. pixbuf holds the same pixels in RGBA for the XEmbed icon.
    ArgbImage image;
    Ref<GdkPixbuf> pixbuf;
    // Empty when no theme directory was found next to the executable.
    std::string icon_theme_path;

    Ref<DbusmenuMenuitem> menu_root;
    Ref<DbusmenuServer> menu_server;
    // Null when the menu has no item with id "login", and set_login_mark then skips the dbusmenu
    // side.
    DbusmenuMenuitem* login_item = nullptr;  // held by menu_root
    // Null when the menu has no item with id "add", in which case set_quick_add_hint has nothing
    // to mark.
    DbusmenuMenuitem* add_item = nullptr;

    OwnedMenu gtk_menu;
    GtkCheckMenuItem* gtk_login_item = nullptr;  // held by gtk_menu
    GtkWidget* gtk_add_item = nullptr;
    // True only while set_login_mark changes the GTK check item, so on_gtk_menu_activated can
    // ignore the activation that change produces.
    bool setting_gtk_mark = false;
    Ref<GtkStatusIcon> status_icon;

    Ref<GDBusConnection> bus;
    // Cancels the pending registration with the watcher.
    Ref<GCancellable> cancellable{g_cancellable_new()};
    // Hears of a new session bus, and of losing it.
    unsigned bus_watch = 0;
    // Zero means not registered; withdraw and the destructor test these before releasing them.
    guint object_id = 0;
    guint owner_id = 0;
    guint watcher_id = 0;
    // The pid-based well-known name, or the connection's unique name after on_name_lost, whichever
    // is sent to the watcher.
    std::string service_name;
    bool name_owned = false;
    bool watcher_present = false;
    // The watcher accepted the item: some host may show it.
    bool item_registered = false;
};

Tray::~Tray() {
    // Removed first, so no new bus can start an export while the record is being torn down.
    if (bus_watch) unwatch_session_bus(bus_watch);
    // No D-Bus callback runs after these return; a cancelled call reports
    // the cancellation without touching this record.
    if (watcher_id) g_bus_unwatch_name(watcher_id);
    if (owner_id) g_bus_unown_name(owner_id);
    // Uses the connection that is still held here; bus is reset only afterwards by member
    // destruction.
    if (object_id) g_dbus_connection_unregister_object(bus.get(), object_id);
    g_cancellable_cancel(cancellable.get());
    // Someone else (a menu being shown, the dbusmenu server) may still hold
    // an item: its handlers must not find this record.
    if (menu_root)
        for (GList* l = dbusmenu_menuitem_get_children(menu_root.get()); l; l = l->next)
            g_signal_handlers_disconnect_by_data(l->data, this);
    // The server is dropped before the root, so it stops exporting before the tree it points at is
    // released.
    menu_server.reset();
    menu_root.reset();
    // GTK items are disconnected while the menu is still alive to list them; the menu is destroyed
    // afterwards.
    if (gtk_menu) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(gtk_menu.get()));
        for (GList* l = items; l; l = l->next) g_signal_handlers_disconnect_by_data(l->data, this);
        g_list_free(items);
    }
    gtk_menu.reset();
    // Its activate and popup-menu handlers would otherwise receive a pointer to a destroyed
    // record.
    if (status_icon) g_signal_handlers_disconnect_by_data(status_icon.get(), this);
    status_icon.reset();
}

namespace {

// Recovers the record from the user data of a signal or D-Bus callback; callers rely on it being
// the Tray pointer that was registered.
Tray* tray_of(gpointer data) { return static_cast<Tray*>(data); }

std::optional<WindowHandle> show_window(App& app) { return window::show_main_window(app); }

// Wraps the login-start state as three callbacks. A failed query becomes nullopt, and enable and
// disable results are dropped.
tray::LoginStartOps login_ops(App& app) {
    return {
        [&app]() -> std::optional<bool> {
            auto answer = state::is_login_start_enabled(app);
            if (!answer) return std::nullopt;
            return *answer;
        },
        [&app] { (void)state::enable_login_start(app); },
        [&app] { (void)state::disable_login_start(app); },
    };
}

// Updates both menus at once, so the dbusmenu item and the GTK item always show the same mark.
void set_login_mark(Tray& t, bool checked) {
    if (t.login_item)
        dbusmenu_menuitem_property_set_int(t.login_item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    if (t.gtk_login_item) {
        // Setting the mark activates a GTK check item; that is no click.
        t.setting_gtk_mark = true;
        gtk_check_menu_item_set_active(t.gtk_login_item, checked);
        t.setting_gtk_mark = false;
    }
}

// --- the menu ---------------------------------------------------------------

std::expected<guint, std::string> key_of(std::string_view name) {
    // Copied because gdk_keyval_from_name needs a NUL-terminated string.
    std::string text(name);
    guint key = gdk_keyval_from_name(text.c_str());
    // If a name such as "Space" is not found as written, the lowercased "space" is tried before
    // giving up.
    if (key == GDK_KEY_VoidSymbol) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key = gdk_keyval_from_name(text.c_str());
    }
    if (key == GDK_KEY_VoidSymbol) return std::unexpected("unknown key \"" + std::string(name) + "\"");
    return key;
}

// Reads the id stored under kItemIdKey; items without one are ignored.
void on_dbusmenu_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id) tray::handle_menu_item(id, tray_of(data)->actions);
}

// Carries an activation to the idle callback. The id is copied because the menu item may be gone
// by the time it runs, and the weak pointer tells whether the tray still exists.
struct PendingMenuItem {
    std::weak_ptr<Tray> tray;
    std::string id;
};

void on_gtk_menu_activated(GtkMenuItem* item, gpointer data) {
    Tray* t = tray_of(data);
    if (t->setting_gtk_mark) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (!id) return;
    // Run it once the menu has closed: quitting from inside the menu's own
    // activation leaves GTK mid-way through taking the menu down.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            auto* pending = static_cast<PendingMenuItem*>(p);
            if (auto t = pending->tray.lock()) tray::handle_menu_item(pending->id, t->actions);
            return G_SOURCE_REMOVE;
        },
        new PendingMenuItem{t->weak_from_this(), id}, [](gpointer p) { delete static_cast<PendingMenuItem*>(p); });
}

// An item's key hint; no names clears it.
void set_dbusmenu_shortcut(DbusmenuMenuitem* item, const std::vector<std::string>& names) {
    if (names.empty()) {
        dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_SHORTCUT);
        return;
    }
    GVariantBuilder combo;
    g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
    for (const auto& n : names) g_variant_builder_add(&combo, "s", n.c_str());
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&all, g_variant_builder_end(&combo));
    dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT, g_variant_builder_end(&all));
}

// Splits the names into modifier masks and one key. For {"Control","Shift","space"} that gives
// CONTROL|SHIFT and the keyval of "space"; with no names, key 0 and no modifiers clear the label's
// accelerator.
void set_gtk_accel(GtkWidget* item, const std::vector<std::string>& names) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    for (const auto& n : names) {
        if (n == "Control") mods = GdkModifierType(mods | GDK_CONTROL_MASK);
        else if (n == "Shift") mods = GdkModifierType(mods | GDK_SHIFT_MASK);
        else if (n == "Alt") mods = GdkModifierType(mods | GDK_MOD1_MASK);
        else if (n == "Super") mods = GdkModifierType(mods | GDK_SUPER_MASK);
        else key = gdk_keyval_from_name(n.c_str());
    }
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    // Only an accelerator label can show the hint; separators and other children are left alone.
    if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

// Builds the tree into locals and stores it in the record only at the end, so a failure partway
// leaves the previous menu and item pointers untouched.
Status build_dbusmenu(Tray& t, const std::vector<tray::MenuItem>& items) {
    Ref<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
    if (!root) return std::unexpected("couldn't build the tray menu");
    DbusmenuMenuitem* login_item = nullptr;
    DbusmenuMenuitem* add_item = nullptr;
    for (const auto& spec : items) {
        Ref<DbusmenuMenuitem> owned(dbusmenu_menuitem_new());
        if (!owned) return std::unexpected("couldn't build the tray menu");
        DbusmenuMenuitem* item = owned.get();
        // Separators get no id and no handler, so activating one does nothing.
        if (spec.kind == tray::MenuItemKind::Separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, spec.label.c_str());
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, spec.enabled);
            if (spec.kind == tray::MenuItemKind::Check) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
                dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                                   spec.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                                : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
            }
            if (!spec.accelerator.empty()) {
                auto names = dbusmenu_shortcut(spec.accelerator);
                // An accelerator that cannot be turned into key names fails the whole menu rather
                // than dropping the hint.
                if (!names) return std::unexpected("couldn't build the tray menu: " + names.error());
                set_dbusmenu_shortcut(item, *names);
            }
            g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(spec.id.c_str()), g_free);
            // Connects with the raw record pointer; the destructor disconnects it by that same
            // pointer.
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbusmenu_activated), &t);
            // Recorded whatever the item's kind, so set_login_mark can reach it later.
            if (spec.id == "login") login_item = item;
            if (spec.id == "add") add_item = item;
        }
        // Once the parent holds its own reference, the Ref at the end of the loop body gives back
        // ours.
        dbusmenu_menuitem_child_append(root.get(), item);  // the parent takes its own reference
    }
    t.menu_root = std::move(root);
    t.login_item = login_item;
    t.add_item = add_item;
    return {};
}

// Mirrors build_dbusmenu for the XEmbed icon and, like it, stores into the record only after every
// item has been built.
Status build_gtk_menu(Tray& t, const std::vector<tray::MenuItem>& items) {
    // Sinks the new menu's floating reference, so OwnedMenu holds a real one to destroy and
    // release.
    OwnedMenu menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    GtkCheckMenuItem* login_item = nullptr;
    GtkWidget* add_item = nullptr;
    for (const auto& spec : items) {
        GtkWidget* created = nullptr;
        if (spec.kind == tray::MenuItemKind::Separator)
            created = gtk_separator_menu_item_new();
        else if (spec.kind == tray::MenuItemKind::Check)
            created = gtk_check_menu_item_new_with_label(spec.label.c_str());
        else
            created = gtk_menu_item_new_with_label(spec.label.c_str());
        // Ours until the menu takes it: an error below gives it back.
        Ref<GtkWidget> owned(GTK_WIDGET(g_object_ref_sink(created)));
        GtkWidget* item = owned.get();
        if (spec.kind == tray::MenuItemKind::Check) {
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), spec.checked);
            // Unlike the dbusmenu side, the login item is recorded only when it really is a check
            // item, because it is stored as a GtkCheckMenuItem.
            if (spec.id == "login") login_item = GTK_CHECK_MENU_ITEM(item);
        }
        if (spec.kind != tray::MenuItemKind::Separator) {
            gtk_widget_set_sensitive(item, spec.enabled);
            if (!spec.accelerator.empty()) {
                // Only shown beside the label; the shortcut itself is global.
                auto names = dbusmenu_shortcut(spec.accelerator);
                if (!names) return std::unexpected("couldn't build the tray menu: " + names.error());
                set_gtk_accel(item, *names);
            }
            g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(spec.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_gtk_menu_activated), &t);
            if (spec.id == "add") add_item = item;
        }
        // The menu now holds a reference, so releasing owned at the end of the iteration leaves
        // the menu as the only owner.
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
    }
    // Menu items start hidden, so without this the popup would show nothing.
    gtk_widget_show_all(menu.get());
    t.gtk_menu = std::move(menu);
    t.gtk_login_item = login_item;
    t.gtk_add_item = add_item;
    return {};
}

// --- the XEmbed icon --------------------------------------------------------

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void on_status_icon_activate(GtkStatusIcon*, gpointer data) {
    Tray* t = tray_of(data);
    tray::handle_tray_icon_event({tray::PointerEvent::Click, tray::PointerButton::Left, tray::ButtonState::Up},
                                 t->actions.show_main_window);
}

// Shows the GTK menu next to the icon, passing through the button and time from the click that
// opened it.
void on_status_icon_popup(GtkStatusIcon* icon, guint button, guint activate_time, gpointer data) {
    Tray* t = tray_of(data);
    gtk_menu_popup(GTK_MENU(t->gtk_menu.get()), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                   activate_time);
}

// Creates the icon on first use and afterwards only toggles its visibility. t.pixbuf must already
// be set, which create_tray does before calling export_item.
void show_status_icon(Tray& t, bool visible) {
    if (!visible) {
        if (t.status_icon) gtk_status_icon_set_visible(t.status_icon.get(), FALSE);
        return;
    }
    if (!t.status_icon) {
        t.status_icon.reset(gtk_status_icon_new_from_pixbuf(t.pixbuf.get()));
        gtk_status_icon_set_title(t.status_icon.get(), std::string(tray::kTrayTooltip).c_str());
        gtk_status_icon_set_tooltip_text(t.status_icon.get(), std::string(tray::kTrayTooltip).c_str());
        g_signal_connect(t.status_icon.get(), "activate", G_CALLBACK(on_status_icon_activate), &t);
        g_signal_connect(t.status_icon.get(), "popup-menu", G_CALLBACK(on_status_icon_popup), &t);
    }
    gtk_status_icon_set_visible(t.status_icon.get(), TRUE);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// --- the StatusNotifierItem -------------------------------------------------

GVariant* pixmap_variant(const ArgbImage& image) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (!image.argb.empty()) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", image.width, image.height, bytes);
    }
    return g_variant_builder_end(&list);
}

// Answers every property read from the host with a floating GVariant, which GDBus takes over.
GVariant* get_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer data) {
    Tray* t = tray_of(data);
    std::string_view p(name);
    const std::string title(tray::kTrayTooltip);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(std::string(kProductName).c_str());
    if (p == "Title") return g_variant_new_string(title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return pixmap_variant(t->image);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmap_variant({});
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant({}), title.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "IconName") return g_variant_new_string(std::string(tray::kTrayIconName).c_str());
    if (p == "IconThemePath") return g_variant_new_string(t->icon_theme_path.c_str());
    // OverlayIconName, AttentionIconName, AttentionMovieName
    return g_variant_new_string("");
}

// Turns the four item methods into tray pointer events; Scroll, the only remaining method, becomes
// a buttonless Move.
void call_item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    Tray* t = tray_of(data);
    std::string_view m(method);
    tray::TrayIconEvent event;
    if (m == "Activate")
        event = {tray::PointerEvent::Click, tray::PointerButton::Left, tray::ButtonState::Up};
    else if (m == "SecondaryActivate")
        event = {tray::PointerEvent::Click, tray::PointerButton::Middle, tray::ButtonState::Up};
    else if (m == "ContextMenu")
        // The host shows the exported menu itself.
        event = {tray::PointerEvent::Click, tray::PointerButton::Right, tray::ButtonState::Up};
    else
        event = {tray::PointerEvent::Move, tray::PointerButton::NoButton, tray::ButtonState::Up};  // Scroll
    // The empty reply goes out first; the event is handled afterwards without the host waiting on
    // it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    tray::handle_tray_icon_event(event, t->actions.show_main_window);
}

const GDBusInterfaceVTable kItemVTable = {call_item_method, get_item_property, nullptr, {}};

// Ignores errors, so a refused registration leaves item_registered false.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // A cancelled call also arrives here without a reply, so a record that is already destroyed is
    // never read.
    if (!reply) return;
    g_variant_unref(reply);
    Tray* t = tray_of(data);
    // If the watcher vanished while the call was in flight, the flag stays false.
    if (t->watcher_present) t->item_registered = true;
}

void register_with_watcher(Tray& t) {
    // Called from each callback that can complete the set of bus, name and watcher; until all
    // three are there it does nothing.
    if (!t.bus || !t.watcher_present || !t.name_owned) return;
    g_dbus_connection_call(t.bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", t.service_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           t.cancellable.get(), on_registered, &t);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    Tray* t = tray_of(data);
    t->name_owned = true;
    register_with_watcher(*t);
}

void on_name_lost(GDBusConnection* bus, const gchar*, gpointer data) {
    // Someone else holds the name: the unique name points at this item too.
    Tray* t = tray_of(data);
    // After a name is owned, a later loss keeps that name. Without a connection there is no unique
    // name to fall back to.
    if (!bus || t->name_owned) return;
    t->service_name = g_dbus_connection_get_unique_name(bus);
    t->name_owned = true;
    register_with_watcher(*t);
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    Tray* t = tray_of(data);
    t->watcher_present = true;
    // A watcher means hosts can show the item, so the XEmbed icon is hidden.
    show_status_icon(*t, false);
    register_with_watcher(*t);
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    Tray* t = tray_of(data);
    t->watcher_present = false;
    // The registration went with the watcher, and the XEmbed icon comes back in its place.
    t->item_registered = false;
    show_status_icon(*t, true);
}

// The item and its menu on `bus`: the object, the well-known name, and the
// watch for a StatusNotifierWatcher (the XEmbed icon shows while there is none).
Status export_on(Tray& t, GDBusConnection* bus) {
    // Keeps a reference of its own until withdraw or the destructor releases it.
    t.bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    // The menu server exports itself on the shared connection.
    t.menu_server.reset(dbusmenu_server_new(kMenuPath));
    if (!t.menu_server) return std::unexpected("couldn't export the tray menu");
    // Requires build_dbusmenu to have run, since the root comes from the record.
    dbusmenu_server_set_root(t.menu_server.get(), t.menu_root.get());

    GError* error = nullptr;
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kItemXml, &error));
    if (!node) {
        std::string message = std::string("couldn't export the tray icon: ") + error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    t.object_id = g_dbus_connection_register_object(t.bus.get(), kItemPath,
                                                    g_dbus_node_info_lookup_interface(node.get(), kItemInterface),
                                                    &kItemVTable, &t, nullptr, &error);
    if (t.object_id == 0) {
        std::string message = std::string("couldn't export the tray icon: ") + error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    // For pid 4242 this is "org.kde.StatusNotifierItem-4242-1".
    t.service_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // Reset because a previous bus may have left it true.
    t.name_owned = false;
    t.owner_id = g_bus_own_name_on_connection(t.bus.get(), t.service_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              on_name_acquired, on_name_lost, &t, nullptr);
    // Reports the current owner (or its absence) first, then every change.
    t.watcher_id = g_bus_watch_name_on_connection(t.bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  on_watcher_appeared, on_watcher_vanished, &t, nullptr);
    return {};
}

// The bus closed: everything on it goes, the XEmbed icon stands in.
void withdraw(Tray& t) {
    if (t.watcher_id) g_bus_unwatch_name(t.watcher_id);
    if (t.owner_id) g_bus_unown_name(t.owner_id);
    if (t.object_id && t.bus) g_dbus_connection_unregister_object(t.bus.get(), t.object_id);
    // Zeroed so that the destructor does not release them a second time.
    t.watcher_id = t.owner_id = t.object_id = 0;
    g_cancellable_cancel(t.cancellable.get());
    // A fresh cancellable is needed because a cancelled one would immediately cancel any
    // registration on the next bus.
    t.cancellable.reset(g_cancellable_new());
    t.menu_server.reset();
    t.bus.reset();
    t.name_owned = t.watcher_present = t.item_registered = false;
    show_status_icon(t, true);
}

// Needs the record to be owned by a shared_ptr, which create_tray's make_shared provides, so that
// the bus callbacks can check it still exists.
Status export_item(Tray& t) {
    std::weak_ptr<Tray> weak = t.weak_from_this();
    t.bus_watch = watch_session_bus({
        [weak](GDBusConnection* bus) {
            if (auto tray = weak.lock())
                if (auto exported = export_on(*tray, bus); !exported) {
                    std::fprintf(stderr, "olvary: %s on the new session bus\n", exported.error().c_str());
                    std::fflush(stderr);
                }
        },
        [weak] {
            if (auto tray = weak.lock()) withdraw(*tray);
        },
    });
    // The watch reports only later changes, so a bus that already exists is exported here
    // directly.
    GDBusConnection* bus = session_bus();
    if (!bus) {
        // No session bus: nobody could show the item; the XEmbed icon still can.
        show_status_icon(t, true);
        return {};
    }
    return export_on(t, bus);
}

// Computes the CRC-32 that PNG chunks carry, bit by bit without a table. The register starts all
// ones and is inverted at the end.
std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the bit shifted out was 1 and zero otherwise, so the
        // polynomial is XORed only in the first case.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Reads four bytes at at as a big-endian number; 00 00 00 0D gives 13. The caller must make sure
// at + 4 is within bytes.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The decoder draws what it has of a cut-short file without complaint, so
// the chunk structure is checked first: signature, whole chunks with good
// check sums, IHDR first and IEND last.
std::optional<std::string> png_structure_fault(std::string_view png) {
    // The eight-byte PNG signature; its length is given explicitly because it contains a NUL-free
    // but non-text byte sequence.
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (png.substr(0, 8) != kSignature) return "not a PNG file";
    std::size_t at = 8;
    bool first = true;
    while (at < png.size()) {
        // Each chunk needs 12 bytes of framing: length, type and CRC.
        if (png.size() - at < 12) return "the file is cut short";
        const std::uint32_t length = be32(png, at);
        // Written as a subtraction so it cannot overflow; the check above guarantees png.size() -
        // at is at least 12.
        if (length > png.size() - at - 12) return "the file is cut short";
        const std::string_view type = png.substr(at + 4, 4);
        // The CRC covers the type and the data, 4 + length bytes, and is stored right after the
        // data. A 13-byte IHDR at offset 8 is checked over bytes 12..29, and its CRC is read at
        // 29.
        if (crc32_of(png.substr(at + 4, 4 + length)) != be32(png, at + 8 + length))
            return "bad check sum in chunk " + std::string(type);
        if (first && type != "IHDR") return "the file does not start with IHDR";
        first = false;
        // Continuing the example, the 13-byte IHDR moves at from 8 to 33.
        at += 12 + length;
        // Only an IEND that ends exactly at the end of the file passes.
        if (type == "IEND") return at == png.size() ? std::nullopt : std::optional<std::string>("data after IEND");
    }
    // The bytes ran out before any IEND.
    return "the file is cut short";
}

}  // namespace

std::expected<ArgbImage, std::string> decode_tray_image(std::string_view png) {
    // Checked first because the decoder would quietly draw a truncated file.
    if (auto fault = png_structure_fault(png)) return std::unexpected("couldn't decode the tray image: " + *fault);
    auto decoded = decode_png(png);
    if (!decoded) {
        std::string message = "couldn't decode the tray image";
        if (!decoded.error().empty()) message += ": " + decoded.error();
        return std::unexpected(message);
    }
    GdkPixbuf* pixbuf = *decoded;
    // Either path leaves rgba with a reference of its own, so the decoded pixbuf can be released
    // right away.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                      : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    // The copy loop below assumes four 8-bit channels per pixel.
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
        if (rgba) g_object_unref(rgba);
        return std::unexpected("couldn't decode the tray image: unsupported pixel format");
    }
    ArgbImage image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    // Rows may be padded beyond width × 4 bytes, so each row is found through the stride.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    image.argb.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < image.width; ++x) {
            const guchar* px = row + x * 4;
            // RGBA becomes ARGB: {10, 20, 30, 255} is stored as {255, 10, 20, 30}.
            image.argb.insert(image.argb.end(), {px[3], px[0], px[1], px[2]});
        }
    }
    g_object_unref(rgba);
    return image;
}

// Turns an accelerator into dbusmenu key names: the tray-style modifier names, followed by GDK's
// canonical name for the key.
std::expected<std::vector<std::string>, std::string> dbusmenu_shortcut(std::string_view accelerator) {
    auto combination = tray::parse_key_combination(accelerator);
    if (!combination) return std::unexpected("not a key combination: \"" + std::string(accelerator) + "\"");
    std::vector<std::string> names;
    for (auto m : combination->modifiers) names.emplace_back(tray::modifier_name(m, tray::KeyNames::Tray));
    auto key = key_of(combination->key);
    if (!key) return std::unexpected(key.error() + " in \"" + std::string(accelerator) + "\"");
    // The name is taken back from the keyval, so "Space", resolved through the lowercase retry,
    // comes out as "space".
    names.emplace_back(gdk_keyval_name(*key));
    return names;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
bool tray_icon_shown(const App& app) {
    const Tray* t = app.tray.get();
    if (!t) return false;
    if (t->item_registered) return true;
    return t->status_icon && gtk_status_icon_get_visible(t->status_icon.get()) &&
           gtk_status_icon_is_embedded(t->status_icon.get());
}
G_GNUC_END_IGNORE_DEPRECATIONS

void set_quick_add_hint(App& app, const std::optional<std::string>& accelerator) {
    // The copied shared_ptr keeps the record alive for the rest of the call.
    auto t = app.tray;
    if (!t) return;
    std::vector<std::string> names;
    // No accelerator, or one that does not parse, leaves names empty, which clears the hint in
    // both menus.
    if (accelerator)
        if (auto parsed = dbusmenu_shortcut(*accelerator)) names = std::move(*parsed);
    // A trigger we cannot show as keys shows no hint rather than a wrong one.
    if (t->add_item) set_dbusmenu_shortcut(t->add_item, names);
    if (t->gtk_add_item) set_gtk_accel(t->gtk_add_item, names);
}

// The order matters: the menus come before export_item because export_on hands their root to the
// server, and the pixbuf comes before it because show_status_icon may create the icon. app.tray is
// set only on success; on failure the record is destroyed and its destructor undoes whatever was
// set up.
Status create_tray(App& app) {
    auto t = std::make_shared<Tray>();
    // Captures app by reference, so the App must outlive the tray.
    t->actions.show_main_window = [&app] { return show_window(app); };
    t->actions.login = login_ops(app);
    // "Quit olvary" asks the page first, as Ctrl+Q does.
    t->actions.request_quit = [&app](int status) {
        // Status 0 goes through ask_to_quit when there is one; other statuses, or the lack of that
        // callback, reach request_quit directly.
        if (status == 0 && app.ask_to_quit)
            app.ask_to_quit();
        else if (app.request_quit)
            app.request_quit(status);
    };
    // A raw pointer is enough here because the lambda is stored in the record's own actions, so
    // the two go away together.
    Tray* raw = t.get();
    t->actions.set_login_mark = [raw](bool checked) { set_login_mark(*raw, checked); };

    // A failed query leaves the item unchecked.
    const bool login_on = t->actions.login.is_enabled().value_or(false);
    const auto items = tray::tray_menu(login_on);
    if (auto built = build_dbusmenu(*t, items); !built) return built;
    if (auto built = build_gtk_menu(*t, items); !built) return built;

    auto png = embedded_asset(tray::kTrayImageAsset);
    if (!png) return std::unexpected("couldn't decode the tray image: " + std::string(tray::kTrayImageAsset) + " is missing");
    auto image = decode_tray_image(*png);
    if (!image) return std::unexpected(image.error());
    t->image = std::move(*image);
    {
        // The XEmbed icon wants RGBA again.
        auto* rgba = static_cast<guchar*>(g_malloc(t->image.argb.size()));
        for (std::size_t i = 0; i + 3 < t->image.argb.size(); i += 4) {
            rgba[i] = t->image.argb[i + 1];
            rgba[i + 1] = t->image.argb[i + 2];
            rgba[i + 2] = t->image.argb[i + 3];
            rgba[i + 3] = t->image.argb[i];
        }
        // The stride is width × 4 because the buffer is tightly packed, and the destroy callback
        // frees the buffer when the pixbuf goes.
        t->pixbuf.reset(gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, t->image.width, t->image.height,
                                                 t->image.width * 4, [](guchar* p, gpointer) { g_free(p); }, nullptr));
    }

    // Looks for a theme directory relative to the executable's directory; when the executable path
    // is unknown, icon_theme_path stays empty.
    if (auto program = executable_path())
        t->icon_theme_path = tray::icon_theme_path(program->parent_path(), tray::kTrayIconName,
                                                   [](const std::filesystem::path& p) {
                                                       // The error_code overload avoids throwing and simply
                                                       // answers false on error.
                                                       std::error_code ec;
                                                       return std::filesystem::is_regular_file(p, ec);
                                                   });

    // Any export error is returned as is, and the tray is then not stored in app.
    if (auto exported = export_item(*t); !exported) return exported;
    app.tray = t;
    return {};
}

}  // namespace olvary::platform
