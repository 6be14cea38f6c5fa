#include "platform/linux/web_sandbox.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>

namespace olvary::platform {

namespace {

// The helpers WebKitGTK runs for its sandbox (fixed paths in the library).
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Whether the accessibility bus that a sandboxed web process would reach
// through WebKit's proxy exists at all.
bool accessibility_bus_reachable(GDBusConnection* session) {
    if (g_getenv("AT_SPI_BUS_ADDRESS")) return true;
    if (!session) return false;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// WebKit gives the sandboxed process a filtered proxy of every bus it knows
// of; a proxy of a bus that is not there fails and complains on each start.
// Where there is none, it is told so.
void leave_out_missing_buses() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!g_getenv("WEBKIT_A11Y_BUS_ADDRESS") && !accessibility_bus_reachable(session))
        g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", TRUE);
    if (session) g_object_unref(session);
}

}  // namespace

std::string web_sandbox_unavailable_reason() {
    for (const char* helper : {kBubblewrap, kDbusProxy})
        if (!g_file_test(helper, G_FILE_TEST_IS_REGULAR) || access(helper, X_OK) != 0)
            return std::string(helper) + " is not an executable file";

    // The namespaces WebKit asks for; without user namespaces (or the right
    // to make the others) bubblewrap stops here just as it would for WebKit.
    const char* argv[] = {kBubblewrap, "--die-with-parent", "--unshare-user-try", "--unshare-pid",
                          "--unshare-ipc", "--unshare-uts", "--unshare-net", "--ro-bind", "/", "/",
                          "--proc", "/proc", "--dev", "/dev", "--", "/bin/true", nullptr};
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES), nullptr, nullptr, nullptr, &err,
                      &status, &error)) {
        std::string reason = std::string(kBubblewrap) + " cannot run: " + (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        g_free(err);
        return reason;
    }
    std::string said = err ? g_strstrip(err) : "";
    g_free(err);
    if (g_spawn_check_wait_status(status, nullptr)) return {};
    return std::string(kBubblewrap) + " failed" + (said.empty() ? std::string() : ": " + said);
}

void configure_web_process_sandbox(WebKitWebContext* context) {
    if (!context || webkit_web_context_get_sandbox_enabled(context)) return;
    if (std::string reason = web_sandbox_unavailable_reason(); !reason.empty()) {
        std::fprintf(stderr, "olvary: web content runs without a sandbox: %s\n", reason.c_str());
        std::fflush(stderr);
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    leave_out_missing_buses();
}

}  // namespace olvary::platform
