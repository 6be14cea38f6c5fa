/*
 * Turns the tray's item list into a dbusmenu tree and keeps two of its entries updatable
 * afterwards. build_dbusmenu makes one child of a new root per item, sets its label, enabled
 * state, check state and key hint, and tags it with its id under kItemIdKey. Activation is
 * connected to tray::handle_menu_item with the Tray record. The "login" and "add" entries are
 * remembered so that set_dbusmenu_mark and set_dbusmenu_hint can change them later.
 * dbusmenu_shortcut turns accelerator text into the list of names that the shortcut property
 * holds.
 */
#include "platform/linux/tray_dbusmenu.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include <cctype>

#include "platform/linux/tray.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::platform {

namespace {

// If the exact name is unknown, the lower-cased name is tried: for example, "Space" is retried as
// "space". An error results only when both lookups fail.
std::expected<guint, std::string> key_of(std::string_view name) {
    std::string text(name);
    guint key = gdk_keyval_from_name(text.c_str());
    if (key == GDK_KEY_VoidSymbol) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key = gdk_keyval_from_name(text.c_str());
    }
    if (key == GDK_KEY_VoidSymbol) return std::unexpected("unknown key \"" + std::string(name) + "\"");
    return key;
}

void on_dbusmenu_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    // The id is a string copy owned by the item; an item without one does nothing.
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id) tray::handle_menu_item(id, tray_of(data)->actions);
}

// An item's key hint; no names clears it.
void set_dbusmenu_shortcut(DbusmenuMenuitem* item, const std::vector<std::string>& names) {
    if (names.empty()) {
        dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_SHORTCUT);
        return;
    }
    // The property is an array of combinations, each one an array of names. Only one combination
    // is ever set: the modifier names followed by the key name.
    GVariantBuilder combo;
    g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
    for (const auto& n : names) g_variant_builder_add(&combo, "s", n.c_str());
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&all, g_variant_builder_end(&combo));
    dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT, g_variant_builder_end(&all));
}

}  // namespace

Status build_dbusmenu(Tray& t, const std::vector<tray::MenuItem>& items) {
    // On any early return the Ref releases the root along with every child appended so far, and
    // the record keeps its previous menu.
    Ref<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
    if (!root) return std::unexpected("couldn't build the tray menu");
    DbusmenuMenuitem* login_item = nullptr;
    DbusmenuMenuitem* add_item = nullptr;
    for (const auto& spec : items) {
        // owned drops its reference at the end of each iteration, which leaves the parent's
        // reference as the only one.
        Ref<DbusmenuMenuitem> owned(dbusmenu_menuitem_new());
        if (!owned) return std::unexpected("couldn't build the tray menu");
        DbusmenuMenuitem* item = owned.get();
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
                // An accelerator that cannot be parsed fails the whole build, not just that item's
                // hint.
                if (!names) return std::unexpected("couldn't build the tray menu: " + names.error());
                set_dbusmenu_shortcut(item, *names);
            }
            g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(spec.id.c_str()), g_free);
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbusmenu_activated), &t);
            // If several items share an id, the last one wins.
            if (spec.id == "login") login_item = item;
            if (spec.id == "add") add_item = item;
        }
        dbusmenu_menuitem_child_append(root.get(), item);  // the parent takes its own reference
    }
    // login_item and add_item are borrowed: they stay valid only while menu_root holds them.
    t.menu_root = std::move(root);
    t.login_item = login_item;
    t.add_item = add_item;
    return {};
}

void set_dbusmenu_mark(Tray& t, bool checked) {
    // Does nothing when the menu has no "login" item.
    if (t.login_item)
        dbusmenu_menuitem_property_set_int(t.login_item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

void set_dbusmenu_hint(Tray& t, const std::vector<std::string>& names) {
    if (t.add_item) set_dbusmenu_shortcut(t.add_item, names);
}

std::expected<std::vector<std::string>, std::string> dbusmenu_shortcut(std::string_view accelerator) {
    auto combination = tray::parse_key_combination(accelerator);
    if (!combination) return std::unexpected("not a key combination: \"" + std::string(accelerator) + "\"");
    std::vector<std::string> names;
    // Modifier names come first, in the combination's own order, and the key name comes last.
    for (auto m : combination->modifiers) names.emplace_back(tray::modifier_name(m, tray::KeyNames::Tray));
    auto key = key_of(combination->key);
    if (!key) return std::unexpected(key.error() + " in \"" + std::string(accelerator) + "\"");
    // The key is written under GDK's canonical name for the keyval, which may differ in case from
    // the text that was parsed.
    names.emplace_back(gdk_keyval_name(*key));
    return names;
}

}  // namespace olvary::platform
