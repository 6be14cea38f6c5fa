/*
 * Builds and runs the tray's GTK fallback: a GTK menu made from the tray menu specs, a pixbuf
 * converted from the item's ARGB image, and a GtkStatusIcon that pops that menu up. build_gtk_menu
 * tags each item with its id and connects it to on_gtk_menu_activated, which defers the action to
 * an idle callback holding only a weak reference to the Tray. set_gtk_menu_mark and
 * on_gtk_menu_activated share the setting_gtk_mark flag so that a mark set by code is not taken as
 * a click. The icon is made from t.pixbuf and its popup shows t.gtk_menu, so both must be set
 * before show_status_icon first shows it.
 */
#include "platform/linux/tray_xembed.hpp"

#include <gtk/gtk.h>

#include "platform/linux/tray_dbusmenu.hpp"
#include "tray/tray_icon.hpp"

namespace olvary::platform {

namespace {

// Carries the clicked id into the idle callback. The Tray is held weakly, so a Tray gone before
// the idle runs is skipped. The destroy notify frees this record whether or not the callback ran.
struct PendingMenuItem {
    std::weak_ptr<Tray> tray;
    std::string id;
};

void on_gtk_menu_activated(GtkMenuItem* item, gpointer data) {
    Tray* t = tray_of(data);
    // set_gtk_menu_mark raises this flag around its own set_active call, which emits "activate"
    // just as a click does.
    if (t->setting_gtk_mark) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (!id) return;
    // Run it once the menu has closed: quitting from inside the menu's own
    // activation leaves GTK mid-way through taking the menu down.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            auto* pending = static_cast<PendingMenuItem*>(p);
            // lock() fails once the Tray is destroyed; nothing is dispatched then.
            if (auto t = pending->tray.lock()) tray::handle_menu_item(pending->id, t->actions);
            return G_SOURCE_REMOVE;
        },
        new PendingMenuItem{t->weak_from_this(), id}, [](gpointer p) { delete static_cast<PendingMenuItem*>(p); });
}

// Turns dbusmenu names into a GDK key and modifier mask. Four names are modifiers, and any other
// name is read as the key, the last such name winning. For example, {"Control", "Shift", "space"}
// gives the key space with CONTROL|SHIFT. An empty list gives key 0 with no modifiers, which
// clears the hint.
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
    // Labelled GTK menu items hold an accel label as their child. Any other child leaves the item
    // unchanged.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

}  // namespace

// An error returns before anything is stored in t, so the Tray keeps its previous menu and item
// pointers. The login and add pointers are borrowed from the new menu and stay valid only while
// t.gtk_menu holds it.
Status build_gtk_menu(Tray& t, const std::vector<tray::MenuItem>& items) {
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
            // Only the check item with id "login" is remembered, for set_gtk_menu_mark.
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
            // &t is the user data, so the Tray must outlive the menu's items.
            g_signal_connect(item, "activate", G_CALLBACK(on_gtk_menu_activated), &t);
            if (spec.id == "add") add_item = item;
        }
        // The menu shell takes its own reference. `owned` then drops ours at the end of the loop
        // body.
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
    }
    gtk_widget_show_all(menu.get());
    // This replaces the old menu only after every item was built.
    t.gtk_menu = std::move(menu);
    t.gtk_login_item = login_item;
    t.gtk_add_item = add_item;
    return {};
}

void set_gtk_menu_mark(Tray& t, bool checked) {
    // This is null when the last menu built had no "login" check item.
    if (!t.gtk_login_item) return;
    // Setting the mark activates a GTK check item; that is no click.
    t.setting_gtk_mark = true;
    gtk_check_menu_item_set_active(t.gtk_login_item, checked);
    // The flag is lowered again so that later real clicks are dispatched.
    t.setting_gtk_mark = false;
}

void set_gtk_menu_hint(Tray& t, const std::vector<std::string>& names) {
    if (t.gtk_add_item) set_gtk_accel(t.gtk_add_item, names);
}

// Each pixel's bytes are rotated from A,R,G,B to R,G,B,A. For example, {0xFF,0x10,0x20,0x30}
// becomes {0x10,0x20,0x30,0xFF}. The row stride is width*4, so argb must hold width*height*4
// bytes. The pixbuf owns the buffer and g_free's it on destruction.
Ref<GdkPixbuf> xembed_pixbuf(const ArgbImage& image) {
    auto* rgba = static_cast<guchar*>(g_malloc(image.argb.size()));
    for (std::size_t i = 0; i + 3 < image.argb.size(); i += 4) {
        rgba[i] = image.argb[i + 1];
        rgba[i + 1] = image.argb[i + 2];
        rgba[i + 2] = image.argb[i + 3];
        rgba[i + 3] = image.argb[i];
    }
    return Ref<GdkPixbuf>(gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                   image.width * 4, [](guchar* p, gpointer) { g_free(p); }, nullptr));
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

// A left click is passed on as a left-button-up Click event, so it goes through the same handling
// as the notifier icon and ends in show_main_window.
void on_status_icon_activate(GtkStatusIcon*, gpointer data) {
    Tray* t = tray_of(data);
    tray::handle_tray_icon_event({tray::PointerEvent::Click, tray::PointerButton::Left, tray::ButtonState::Up},
                                 t->actions.show_main_window);
}

void on_status_icon_popup(GtkStatusIcon* icon, guint button, guint activate_time, gpointer data) {
    Tray* t = tray_of(data);
    // gtk_status_icon_position_menu, given the icon as its data, places the menu beside the icon.
    gtk_menu_popup(GTK_MENU(t->gtk_menu.get()), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                   activate_time);
}

}  // namespace

void show_status_icon(Tray& t, bool visible) {
    if (!visible) {
        // Hiding keeps the icon object, so a later show reuses it with its handlers.
        if (t.status_icon) gtk_status_icon_set_visible(t.status_icon.get(), FALSE);
        return;
    }
    // The icon is created and its signals are connected only once, so repeated shows add no
    // duplicate handlers.
    if (!t.status_icon) {
        t.status_icon.reset(gtk_status_icon_new_from_pixbuf(t.pixbuf.get()));
        gtk_status_icon_set_title(t.status_icon.get(), std::string(tray::kTrayTooltip).c_str());
        gtk_status_icon_set_tooltip_text(t.status_icon.get(), std::string(tray::kTrayTooltip).c_str());
        g_signal_connect(t.status_icon.get(), "activate", G_CALLBACK(on_status_icon_activate), &t);
        g_signal_connect(t.status_icon.get(), "popup-menu", G_CALLBACK(on_status_icon_popup), &t);
    }
    gtk_status_icon_set_visible(t.status_icon.get(), TRUE);
}

bool xembed_icon_docked(const Tray& t) {
    // Being visible is not enough: is_embedded is true only once a system tray has docked the
    // icon.
    return t.status_icon && gtk_status_icon_get_visible(t.status_icon.get()) &&
           gtk_status_icon_is_embedded(t.status_icon.get());
}

G_GNUC_END_IGNORE_DEPRECATIONS


}  // namespace olvary::platform
