/*
 * Publishes the tray as a StatusNotifierItem on the session bus and turns a PNG into the item's
 * pixmap. export_item installs a session-bus watch: each new bus runs export_on, and losing the
 * bus runs withdraw. export_on registers the item object, asks for a pid-based well-known name and
 * watches for the StatusNotifierWatcher. The item registers with the watcher only once bus, name
 * and watcher are all present, so whichever callback completes that set sends the request. Every
 * callback receives the Tray record as raw data, so the record must outlive the IDs and pending
 * calls stored in it.
 */
#include "platform/linux/tray_item.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/identity.hpp"
#include "platform/linux/png.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/tray.hpp"
#include "platform/linux/tray_xembed.hpp"
#include "tray/tray_icon.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Served both by the dbusmenu server and as the item's Menu property, so the two uses must stay
// equal.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Introspection data for the item interface. Every property is read-only, which is why the vtable
// below has no setter.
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

// Frees the parsed introspection data on every return path of export_on, including both error
// returns.
struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};

// Builds the a(iiay) pixmap list. An empty image gives an empty list rather than a 0×0 entry, and
// the overlay, attention and tooltip pixmaps rely on that to show nothing.
GVariant* pixmap_variant(const ArgbImage& image) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (!image.argb.empty()) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", image.width, image.height, bytes);
    }
    return g_variant_builder_end(&list);
}

// Answers every property read from the host. The GVariants returned here are floating, and GDBus
// takes them over.
GVariant* get_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer data) {
    Tray* t = tray_of(data);
    std::string_view p(name);
    // Copied into a std::string because the GVariant constructors need a NUL-terminated C string.
    const std::string title(tray::kTrayTooltip);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(std::string(kProductName).c_str());
    if (p == "Title") return g_variant_new_string(title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // Reads t->image on every call, so a new image shows the next time the host reads this
    // property.
    if (p == "IconPixmap") return pixmap_variant(t->image);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmap_variant({});
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant({}), title.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "IconName") return g_variant_new_string(std::string(tray::kTrayIconName).c_str());
    // Empty when no theme directory was found, in which case the host has only IconName and
    // IconPixmap to go on.
    if (p == "IconThemePath") return g_variant_new_string(t->icon_theme_path.c_str());
    // OverlayIconName, AttentionIconName, AttentionMovieName
    return g_variant_new_string("");
}

// Maps the four item methods to tray pointer events. Scroll, the only other method in the
// interface, becomes a buttonless Move.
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
    // The empty reply is sent first, so the event handling afterwards runs without the host
    // waiting on it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    tray::handle_tray_icon_event(event, t->actions.show_main_window);
}

// The null setter matches the read-only properties; the item's methods and property reads both
// receive &t as user data.
const GDBusInterfaceVTable kItemVTable = {call_item_method, get_item_property, nullptr, {}};

// Completes RegisterStatusNotifierItem. Errors are dropped, so a refused registration leaves
// item_registered false.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // A cancelled call also ends up here with no reply, so the record, which may already be gone,
    // is never read in that case.
    if (!reply) return;
    g_variant_unref(reply);
    Tray* t = tray_of(data);
    // If the watcher vanished while the call was in flight, the flag stays false.
    if (t->watcher_present) t->item_registered = true;
}

// Called from each callback that can complete the set of bus, name and watcher. If any of the
// three is missing it does nothing and waits for the next one.
void register_with_watcher(Tray& t) {
    if (!t.bus || !t.watcher_present || !t.name_owned) return;
    g_dbus_connection_call(t.bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", t.service_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           t.cancellable.get(), on_registered, &t);
}

// Runs once the bus grants the pid-based name; from then on that name is what the watcher is
// given.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    Tray* t = tray_of(data);
    t->name_owned = true;
    register_with_watcher(*t);
}

// When the well-known name can't be had, the item is offered under the connection's unique name
// instead.
void on_name_lost(GDBusConnection* bus, const gchar*, gpointer data) {
    // Someone else holds the name: the unique name points at this item too.
    Tray* t = tray_of(data);
    // Once a name is owned, a later loss does not switch names; with no connection there is no
    // unique name to fall back to.
    if (!bus || t->name_owned) return;
    t->service_name = g_dbus_connection_get_unique_name(bus);
    t->name_owned = true;
    register_with_watcher(*t);
}

// A watcher now exists, so hosts can show the item, and the XEmbed icon is hidden in its favour.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    Tray* t = tray_of(data);
    t->watcher_present = true;
    show_status_icon(*t, false);
    register_with_watcher(*t);
}

// With no watcher, no host can show the item: the registration no longer counts and the XEmbed
// icon returns.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    Tray* t = tray_of(data);
    t->watcher_present = false;
    t->item_registered = false;
    show_status_icon(*t, true);
}

// The item and its menu on `bus`: the object, the well-known name, and the
// watch for a StatusNotifierWatcher (the XEmbed icon shows while there is none).
Status export_on(Tray& t, GDBusConnection* bus) {
    // Takes a reference of its own, so the connection stays valid until withdraw or the destructor
    // drops it.
    t.bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    // The menu server exports itself on the shared connection.
    t.menu_server.reset(dbusmenu_server_new(kMenuPath));
    if (!t.menu_server) return std::unexpected("couldn't export the tray menu");
    // Requires build_dbusmenu to have run already, since the root it hands over comes from the
    // record.
    dbusmenu_server_set_root(t.menu_server.get(), t.menu_root.get());

    GError* error = nullptr;
    // Parsed on each export, because the node info is released when this function returns.
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kItemXml, &error));
    if (!node) {
        std::string message = std::string("couldn't export the tray icon: ") + error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    // The record is the user data for both the property getter and the method handler.
    t.object_id = g_dbus_connection_register_object(t.bus.get(), kItemPath,
                                                    g_dbus_node_info_lookup_interface(node.get(), kItemInterface),
                                                    &kItemVTable, &t, nullptr, &error);
    if (t.object_id == 0) {
        std::string message = std::string("couldn't export the tray icon: ") + error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    // For pid 4242 this gives "org.kde.StatusNotifierItem-4242-1".
    t.service_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // Reset before requesting the name, because a previous bus may have left it true.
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
    // Releases the watches first, so none of their callbacks can run during the teardown below.
    if (t.watcher_id) g_bus_unwatch_name(t.watcher_id);
    if (t.owner_id) g_bus_unown_name(t.owner_id);
    if (t.object_id && t.bus) g_dbus_connection_unregister_object(t.bus.get(), t.object_id);
    // Zeroed so that the destructor does not release them a second time.
    t.watcher_id = t.owner_id = t.object_id = 0;
    g_cancellable_cancel(t.cancellable.get());
    // A fresh cancellable is needed because a cancelled one would immediately cancel any
    // registration made on the next bus.
    t.cancellable.reset(g_cancellable_new());
    t.menu_server.reset();
    t.bus.reset();
    t.name_owned = t.watcher_present = t.item_registered = false;
    show_status_icon(t, true);
}

}  // namespace

// The Tray must already be owned by a shared_ptr, since weak_from_this is what lets the bus
// callbacks tell whether the record still exists.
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
    // The watch only reports later changes, so a bus that already exists is exported here
    // directly.
    GDBusConnection* bus = session_bus();
    if (!bus) {
        // No session bus: nobody could show the item; the XEmbed icon still can.
        show_status_icon(t, true);
        return {};
    }
    // A failure here is returned to the caller, whereas failures on a later bus are only printed.
    return export_on(t, bus);
}

// Converts the decoder's RGBA bytes into the ARGB order of the pixmap property; for example, the
// pixel {10, 20, 30, 255} becomes {255, 10, 20, 30}.
std::expected<ArgbImage, std::string> decode_tray_image(std::string_view png) {
    auto decoded = decode_png_rgba(png);
    if (!decoded) {
        std::string message = "couldn't decode the tray image";
        // The decoder's message is appended only when it has one.
        if (!decoded.error().empty()) message += ": " + decoded.error();
        return std::unexpected(message);
    }
    ArgbImage image;
    image.width = decoded->width;
    image.height = decoded->height;
    const std::vector<std::uint8_t>& rgba = decoded->pixels;
    image.argb.reserve(rgba.size());
    // Steps through whole four-byte pixels; a trailing partial pixel is skipped.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        image.argb.insert(image.argb.end(), {rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
    return image;
}

}  // namespace olvary::platform
