#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/assets.hpp"
#include "platform/linux/tray.hpp"

namespace olvary {
namespace {

// Waits, running the main loop, until `done` holds (at most five seconds).
bool run_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// A tray that goes gives its bus name back and no longer answers for its
// item: a host's late Activate gets an error, not a call into freed memory.
// Needs a display and a session bus (skipped without).
TEST(TrayLifetime, GoneTrayReleasesItsNameAndItem) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) GTEST_SKIP() << "no session bus";
    // A connection of its own, as a tray host would have.
    GDBusConnection* host = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    ASSERT_NE(host, nullptr);

    App app;
    ASSERT_TRUE(platform::create_tray(app));
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    ASSERT_TRUE(run_until([&] { return name_has_owner(host, name); }));

    app.tray.reset();
    EXPECT_TRUE(run_until([&] { return !name_has_owner(host, name); })) << "the name stays taken";

    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    struct Answer {
        bool done = false;
        bool failed = false;
    } answer;
    g_dbus_connection_call(
        host, g_dbus_connection_get_unique_name(own), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            a->failed = reply == nullptr;
            if (reply) g_variant_unref(reply);
            a->done = true;
        },
        &answer);
    ASSERT_TRUE(run_until([&] { return answer.done; }));
    EXPECT_TRUE(answer.failed) << "the item still answers";
    g_object_unref(own);
    g_object_unref(host);
}

}  // namespace
}  // namespace olvary
