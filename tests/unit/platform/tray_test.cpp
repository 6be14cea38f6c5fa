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
#include "platform/linux/tray_sni.hpp"

namespace olvary {
namespace {

TEST(TrayImage, AssetDecodesToOneColourWithTheShapeInAlpha) {
    // One mid-tone blue that panels cannot recolour, legible on dark and
    // light ones; the shape is in the alpha channel alone.
    auto png = embedded_asset("tray-icon.png");
    ASSERT_TRUE(png);
    auto image = platform::decode_tray_image(*png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 44);
    EXPECT_EQ(image->height, 44);
    ASSERT_EQ(image->argb.size(), 44u * 44u * 4u);
    std::set<int> alphas;
    for (std::size_t i = 0; i < image->argb.size(); i += 4) {
        alphas.insert(image->argb[i]);
        ASSERT_EQ(image->argb[i + 1], 0x47) << "pixel " << i / 4;
        ASSERT_EQ(image->argb[i + 2], 0x85) << "pixel " << i / 4;
        ASSERT_EQ(image->argb[i + 3], 0xD0) << "pixel " << i / 4;
    }
    // Transparent corners, an opaque stroke, anti-aliased edges between.
    EXPECT_EQ(image->argb[0], 0);
    EXPECT_TRUE(alphas.count(255));
    EXPECT_GT(alphas.size(), 3u);
}

// A 1x1 PNG whose only pixel is (r,g,b,a) = (0x11,0x22,0x33,0x44): the
// bytes must come out in the order A R G B.
TEST(TrayImage, ChannelOrderIsArgb) {
    static const unsigned char kPixel[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
        0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x10, 0x54, 0x32, 0x76,
        0x01, 0x00, 0x01, 0x59, 0x00, 0xab, 0xcc, 0x74, 0x37, 0xbb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    auto image = platform::decode_tray_image(
        std::string_view(reinterpret_cast<const char*>(kPixel), sizeof kPixel));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33}));
}

TEST(TrayImage, BrokenDataIsAnError) {
    auto png = embedded_asset("tray-icon.png");
    ASSERT_TRUE(png);
    const std::string whole(*png);
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x5A;  // inside the image data
    const std::string cases[] = {
        flipped,
        whole + "trailing",
        "",
        "not a png at all",
        whole.substr(0, whole.size() / 2),  // cut short
        "GIF89a" + whole.substr(6),
    };
    for (const auto& data : cases) {
        auto image = platform::decode_tray_image(data);
        ASSERT_FALSE(image) << "size " << data.size();
        EXPECT_EQ(image.error().rfind("couldn't decode the tray image", 0), 0u) << image.error();
    }
}

TEST(TrayMenuShortcut, AcceleratorTextToDbusmenuNames) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } good[] = {
        {"CmdOrCtrl+Shift+Space", {"Control", "Shift", "space"}},
        {"Ctrl+Alt+F5", {"Control", "Alt", "F5"}},
        {"Super+a", {"Super", "a"}},
        {"Return", {"Return"}},
    };
    for (const auto& c : good) {
        auto names = platform::dbusmenu_shortcut(c.text);
        ASSERT_TRUE(names) << c.text << ": " << names.error();
        EXPECT_EQ(*names, c.names) << c.text;
    }
    for (const char* bad : {"", "Hyper+Space", "Control+NoSuchKey", "Control+Shift+"}) {
        EXPECT_FALSE(platform::dbusmenu_shortcut(bad)) << bad;
    }
}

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
