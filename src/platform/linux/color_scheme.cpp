/*
 * Keeps GTK's prefer-dark-theme setting in line with the desktop. A process-wide Follower holds
 * the last value seen from the settings portal and from GNOME's key, and each change stores its
 * part and calls apply, which asks window::prefers_dark for one verdict. The GNOME key is read
 * synchronously at start and then followed by signal. The portal is reached through an
 * asynchronous session-bus lookup that subscribes to SettingChanged before it issues Read. Nothing
 * is written when the verdict is unknown or already in place.
 */
#include "platform/linux/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "window/color_scheme.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";

// The latest input from each source; gnome keeps the GSettings object held for the rest of the
// process, so its changed signal keeps arriving.
struct Follower {
    window::DesktopColorScheme desktop;
    GSettings* gnome = nullptr;
};

// A function-local static, built on first use and shared by every callback in this file.
Follower& follower() {
    static Follower f;
    return f;
}

void apply() {
    const auto dark = window::prefers_dark(follower().desktop);
    GtkSettings* settings = gtk_settings_get_default();
    // An empty verdict leaves GTK's setting as it is; the current value is read first, so an
    // unchanged one is not written again.
    if (!dark || !settings) return;
    gboolean now = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
    if (bool(now) != *dark) g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*dark), nullptr);
}

// The portal's value, unwrapped: Read answers a variant in a variant.
void take_portal_value(GVariant* value) {
    // Takes its own reference so the loop can drop each wrapper it peels off; peeling stops at the
    // first non-variant, and only a uint32 is stored.
    GVariant* v = g_variant_ref(value);
    while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        follower().desktop.portal = g_variant_get_uint32(v);
        apply();
    }
    if (v) g_variant_unref(v);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // No portal, or one without the key: GNOME's key stays in charge.
    if (!reply) {
        // The error belongs to this callback and must be freed.
        g_error_free(error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    take_portal_value(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer) {
    // The subscription's arg0 filter already limits the namespace to appearance; the key check
    // narrows it further to color-scheme, and other signal shapes are ignored.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_str_equal(ns, kAppearance) && g_str_equal(key, kColorScheme)) take_portal_value(value);
    g_variant_unref(value);
}

void on_gnome_changed(GSettings* settings, const gchar*, gpointer) {
    gchar* value = g_settings_get_string(settings, kColorScheme);
    follower().desktop.gnome = value;
    g_free(value);
    apply();
}

void follow_gnome_key() {
    // Without the schema (or an old one without the key), GSettings would
    // abort the program: look first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
    if (!schema) return;
    const bool has_key = g_settings_schema_has_key(schema, kColorScheme);
    g_settings_schema_unref(schema);
    if (!has_key) return;
    Follower& f = follower();
    f.gnome = g_settings_new(kGnomeSchema);
    g_signal_connect(f.gnome, "changed::color-scheme", G_CALLBACK(on_gnome_changed), nullptr);
    // Called once by hand, so the current value counts before any change arrives.
    on_gnome_changed(f.gnome, kColorScheme, nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_error_free(error);
        return;
    }
    // Subscribed first, so that a change between the read and its answer is
    // not lost; a portal that starts later is heard too.
    g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                       kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
    // The answer arrives in on_read; -1 asks for the default timeout.
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
    // g_bus_get handed this callback its own reference, which is dropped here.
    g_object_unref(bus);
}

}  // namespace

// The static flag makes a second call do nothing; the GNOME key is already in place before the
// portal's asynchronous answer can arrive.
void follow_desktop_color_scheme() {
    static bool started = false;
    if (started) return;
    started = true;
    follow_gnome_key();
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace olvary::platform
