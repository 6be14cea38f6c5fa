#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>

#include "app/acl.hpp"
#include "app/assets.hpp"
#include "app/config.hpp"
#include "platform/linux/activation.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/png.hpp"
#include "platform/linux/web_sandbox.hpp"

namespace olvary::platform {

namespace {

// The status of a run that could not start or set up.
constexpr int kFailureStatus = 101;

void announce(App& app, RunEvent event) {
    for (Facility& f : app.facilities)
        if (f.on_event) f.on_event(app, event);
}

std::optional<RgbaImage> load_application_icon() {
    auto png = embedded_asset("32x32.png");
    if (!png) return std::nullopt;
    GdkPixbuf* pixbuf = decode_png(*png).value_or(nullptr);
    std::optional<RgbaImage> image;
    if (pixbuf) {
        GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                          : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        RgbaImage img;
        img.width = gdk_pixbuf_get_width(rgba);
        img.height = gdk_pixbuf_get_height(rgba);
        int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* px = gdk_pixbuf_read_pixels(rgba);
        img.pixels.reserve(static_cast<size_t>(img.width) * img.height * 4);
        for (int y = 0; y < img.height; ++y)
            img.pixels.insert(img.pixels.end(), px + y * stride, px + y * stride + img.width * 4);
        g_object_unref(rgba);
        image = std::move(img);
    }
    if (pixbuf) g_object_unref(pixbuf);
    return image;
}

gboolean on_quit_signal(gpointer data) {
    // A session that ends the program (logout, kill) cannot wait for a
    // question to the user: the state is written and the program ends.
    advance_quit(*static_cast<Host*>(data), window::QuitInput::SessionEnds);
    return G_SOURCE_CONTINUE;
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_finish(result, &error)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    g_clear_error(&error);
}

// GDBus ends the process when the shared session connection closes. Once we
// run, losing the bus only costs the facilities that use it, so the shared
// connection is made to stay quiet before anything else gets hold of it.
void survive_session_bus_loss() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, nullptr); }

gboolean on_ready(gpointer data) {
    Host& host = *static_cast<Host*>(data);
    announce(*host.app, RunEvent::Ready);
    if (auto result = (*host.setup)(*host.app); !result) {
        // Ends the run as it stands: nothing was shown for the exit path to keep.
        host.failure = result.error();
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

// Everything up to the event loop; the first failure is the run's message.
Status start(Host& host) {
    App& app = *host.app;
    // Runs while the configuration, the facilities and GTK start.
    start_web_sandbox_probe();

    auto config = build_config_on_thread(load_application_icon);
    if (!config) return std::unexpected(config.error());
    app.config = *config;
    // Named after the application, not the executable: the web profile's
    // folders and the window class stay the same for a renamed or linked binary.
    const std::string& id = app.config->identity.identifier;
    g_set_prgname(id.c_str());
    app.acl = std::make_shared<PermissionAuthority>(app.config->manifests);
    app.request_quit = [&host](int status) { quit_now(host, status); };
    app.ask_to_quit = [&host] { advance_quit(host, window::QuitInput::UserAsked); };

    // The facilities come first, before any connection to the display exists.
    for (Facility& f : app.facilities)
        if (f.init)
            if (auto result = f.init(app); !result) return std::unexpected("couldn't start olvary: " + result.error());

    // X11 also in a Wayland session (through XWayland): a Wayland client
    // cannot place its own window, so only there does it come back where
    // the user left it.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("couldn't start olvary: cannot open the X11 display"));
    // GTK makes the class the capitalised program name; a desktop entry's
    // StartupWMClass names the identifier as it is.
    gdk_set_program_class(id.c_str());
    adopt_activation_token();
    install_host(app);
    survive_session_bus_loss();

    g_unix_signal_add(SIGTERM, on_quit_signal, &host);
    g_unix_signal_add(SIGINT, on_quit_signal, &host);
    g_unix_signal_add(SIGHUP, on_quit_signal, &host);

    // First in line once the loop runs, ahead of any other event.
    g_idle_add_full(G_PRIORITY_HIGH, on_ready, &host, nullptr);
    return {};
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    return kFailureStatus;
}

}  // namespace

// The exit path: announce the request (nobody vetoes), announce the exit so
// facilities can save, then leave the loop (run() does not enter it when
// this comes first).
void quit_now(Host& host, int status) {
    if (host.quitting) return;
    host.quitting = true;
    host.status = status;
    announce(*host.app, RunEvent::ExitRequested);
    announce(*host.app, RunEvent::Exit);
    if (gtk_main_level() > 0) gtk_main_quit();
}

int run(App& app, const std::function<Status(App&)>& setup) {
    Host host;
    host.app = &app;
    host.setup = &setup;
    app.host = &host;
    // Nothing reaches the record once the run is over.
    struct Release {
        App& app;
        ~Release() {
            app.host = nullptr;
            app.request_quit = nullptr;
            app.ask_to_quit = nullptr;
        }
    } release{app};

    if (auto started = start(host); !started) return fail(started.error());
    if (!host.quitting) gtk_main();
    if (host.failure) return fail(*host.failure);
    return host.status;
}

}  // namespace olvary::platform
