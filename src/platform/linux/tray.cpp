/*
 * Builds the shared Tray record and tears it down. create_tray wires the menu actions to the app
 * and builds the same item list into both a dbusmenu tree and a GTK menu. It then decodes the tray
 * image and exports the item, and only after that stores the record in app.tray. The destructor
 * ends the bus watches and disconnects every handler that points at the record, so objects that
 * outlive it cannot call into freed memory. The login mark and the quick-add hint are always set
 * on both menus together.
 */
#include "platform/linux/tray.hpp"

#include <filesystem>

#include "app/assets.hpp"
#include "platform/files.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/tray_dbusmenu.hpp"
#include "platform/linux/tray_xembed.hpp"
#include "state/login_start.hpp"
#include "tray/tray_icon.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

Tray::~Tray() {
    if (bus_watch) unwatch_session_bus(bus_watch);
    // No D-Bus callback runs after these return; a cancelled call reports
    // the cancellation without touching this record.
    if (watcher_id) g_bus_unwatch_name(watcher_id);
    if (owner_id) g_bus_unown_name(owner_id);
    if (object_id) g_dbus_connection_unregister_object(bus.get(), object_id);
    g_cancellable_cancel(cancellable.get());
    // Someone else (a menu being shown, the dbusmenu server) may still hold
    // an item: its handlers must not find this record.
    if (menu_root)
        for (GList* l = dbusmenu_menuitem_get_children(menu_root.get()); l; l = l->next)
            g_signal_handlers_disconnect_by_data(l->data, this);
    menu_server.reset();
    menu_root.reset();
    if (gtk_menu) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(gtk_menu.get()));
        for (GList* l = items; l; l = l->next) g_signal_handlers_disconnect_by_data(l->data, this);
        g_list_free(items);
    }
    gtk_menu.reset();
    if (status_icon) g_signal_handlers_disconnect_by_data(status_icon.get(), this);
    status_icon.reset();
}

namespace {

std::optional<WindowHandle> show_window(App& app) { return window::show_main_window(app); }

tray::LoginStartOps login_ops(App& app) {
    return {
        [&app]() -> std::optional<bool> {
            // A failed query becomes nullopt, so callers cannot tell it apart from a state that is
            // simply unknown.
            auto answer = state::is_login_start_enabled(app);
            if (!answer) return std::nullopt;
            return *answer;
        },
        [&app] { (void)state::enable_login_start(app); },
        [&app] { (void)state::disable_login_start(app); },
    };
}

void set_login_mark(Tray& t, bool checked) {
    set_dbusmenu_mark(t, checked);
    set_gtk_menu_mark(t, checked);
}

}  // namespace

bool tray_icon_shown(const App& app) {
    const Tray* t = app.tray.get();
    return t && (t->item_registered || xembed_icon_docked(*t));
}

void set_quick_add_hint(App& app, const std::optional<std::string>& accelerator) {
    // The shared copy keeps the record alive through both hint updates.
    auto t = app.tray;
    if (!t) return;
    std::vector<std::string> names;
    if (accelerator)
        if (auto parsed = dbusmenu_shortcut(*accelerator)) names = std::move(*parsed);
    // A trigger we cannot show as keys shows no hint rather than a wrong one.
    set_dbusmenu_hint(*t, names);
    set_gtk_menu_hint(*t, names);
}

Status create_tray(App& app) {
    auto t = std::make_shared<Tray>();
    t->actions.show_main_window = [&app] { return show_window(app); };
    t->actions.login = login_ops(app);
    // "Quit olvary" asks the page first, as Ctrl+Q does.
    t->actions.request_quit = [&app](int status) {
        // Status 0 goes through the page's ask_to_quit when that hook is set. Any other status, or
        // a missing hook, goes straight to request_quit, and only if request_quit is set.
        if (status == 0 && app.ask_to_quit)
            app.ask_to_quit();
        else if (app.request_quit)
            app.request_quit(status);
    };
    // A raw pointer rather than a shared one: the lambda is stored inside the record itself, so a
    // shared copy would keep the record alive forever.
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
    // The image is kept both as ARGB data and as a pixbuf made from it.
    t->pixbuf = xembed_pixbuf(t->image);

    // Without a known executable path, icon_theme_path stays empty.
    if (auto program = executable_path())
        t->icon_theme_path = tray::icon_theme_path(program->parent_path(), tray::kTrayIconName,
                                                   [](const std::filesystem::path& p) {
                                                       std::error_code ec;
                                                       return std::filesystem::is_regular_file(p, ec);
                                                   });

    // Every failure returns before app.tray is set, so the partly built record is destroyed along
    // with t.
    if (auto exported = export_item(*t); !exported) return exported;
    app.tray = t;
    return {};
}

}  // namespace olvary::platform
