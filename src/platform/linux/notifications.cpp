#include "platform/linux/notifications.hpp"

#include <gio/gio.h>

#include "window/notify.hpp"

namespace olvary::linux_host {

namespace {

struct PendingNotification {
    std::string title;
    std::string body;
};

void on_notify_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingNotification*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        if (error) g_error_free(error);
        delete pending;
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.olvary.desktop"));
    GVariant* params = g_variant_new("(susssasa{sv}i)", "olvary", 0u, "", pending->title.c_str(),
                                     pending->body.c_str(), nullptr, &hints, -1);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_done, nullptr);
    g_object_unref(bus);
    delete pending;
}

}  // namespace

void send_notification(const std::string& title, const std::string& body) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new PendingNotification{title, body});
}

void register_commands(App& app) {
    window::register_commands(app, [](const window::Notification& n) { send_notification(n.title, n.body); });
}

}  // namespace olvary::linux_host
