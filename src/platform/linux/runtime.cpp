#include "platform/linux/runtime.hpp"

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
#include "platform/linux/session_bus.hpp"
#include "platform/linux/web_sandbox.hpp"

// Xlib last: it defines macros (Status, None, ...) that clash with our names.
#include <gdk/gdkx.h>
#undef Status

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
    auto image = decode_png_rgba(*png);
    if (!image) return std::nullopt;
    return std::move(*image);
}

gboolean on_quit_signal(gpointer data) {
    // A session that ends the program (logout, kill) cannot wait for a
    // question to the user: the state is written and the program ends.
    advance_quit(*static_cast<Host*>(data), window::QuitInput::SessionEnds);
    return G_SOURCE_CONTINUE;
}

// The display went away (the X server ended): the same exit path as a
// session's SIGTERM, from the loop rather than from inside the Xlib call that
// found out.
void display_lost(Host& host) {
    if (host.display_lost) return;
    host.display_lost = true;
    std::fprintf(stderr, "olvary: lost the connection to the display; quitting\n");
    std::fflush(stderr);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            advance_quit(*static_cast<Host*>(data), window::QuitInput::SessionEnds);
            return G_SOURCE_REMOVE;
        },
        &host, nullptr);
}

Host* g_display_host = nullptr;

// GDK's handler ends the process on the spot (status 1). Returning lets Xlib
// go on to the exit handler below, which returns too: the connection is then
// marked dead and every later Xlib call on it returns at once.
int on_x_io_error(Display*) { return 0; }

void on_x_io_error_exit(Display*, void*) {
    if (g_display_host) display_lost(*g_display_host);
}

void exit_when_display_is_lost(Host& host) {
    g_display_host = &host;
    GdkDisplay* display = gdk_display_get_default();
    g_signal_connect(display, "closed",
                     G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer data) { display_lost(*static_cast<Host*>(data)); }),
                     &host);
    if (GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(on_x_io_error);
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_x_io_error_exit, nullptr);
    }
}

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

// Assistive technology names the application after the root accessible,
// which GTK names after the program name: the identifier here, kept for the
// window class. The root answers with the product name instead.
void name_accessible_application(const std::string& name) {
    static std::string product;
    product = name;
    g_set_application_name(product.c_str());
    AtkObject* root = atk_get_root();
    if (!root) return;
    ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* { return product.c_str(); };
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
    name_accessible_application(app.config->identity.product_name);
    adopt_activation_token();
    install_host(app);
    exit_when_display_is_lost(host);
    // Before anything else takes the shared connection: losing the bus
    // must not end the program, and its users hear of the next one.
    start_session_bus();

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
            g_display_host = nullptr;
            app.ask_to_quit = nullptr;
        }
    } release{app};

    if (auto started = start(host); !started) return fail(started.error());
    if (!host.quitting) gtk_main();
    if (host.failure) return fail(*host.failure);
    return host.status;
}

}  // namespace olvary::platform
