// Entry of olvary desktop on Windows: the registration list and the run loop
// around the WebView2 host. A later launch hands over to the running copy
// while the facilities start, before any window exists.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/cli.hpp"
#include "app/identity.hpp"
#include "instance/deep_links.hpp"
#include "instance/launch_handler.hpp"
#include "platform/login_entry.hpp"
#include "platform/notifications.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/webview_host.hpp"
#include "platform/windows/window_geometry.hpp"
#include "setup/setup.hpp"
#include "state/login_start.hpp"
#include "window/notify.hpp"

using namespace olvary;

namespace {

Facility single_instance_facility() {
    return Facility{
        .name = "single-instance",
        .init =
            [](App& app) -> Status {
                auto guard = platform::claim_single_instance(kIdentifier, [&app](const instance::ForwardedLaunch& launch) {
                    instance::on_forwarded_launch(app, launch.args, launch.cwd);
                });
                app.instance_guard = std::make_shared<platform::InstanceGuard>(guard);
                return {};
            },
        .on_event =
            [](App& app, RunEvent event) {
                if (event == RunEvent::Exit && app.instance_guard) platform::release_instance(*app.instance_guard);
            },
    };
}

int print(const std::string& text) {
    bool written = std::fputs(text.c_str(), stdout) >= 0;
    written = std::fflush(stdout) == 0 && written;
    return written ? 0 : 1;
}

}  // namespace

int main() {
    App app;
    app.args = platform::current_launch().args;

    using olvary::InfoRequest;
    if (InfoRequest request = info_request(app.args); request != InfoRequest::None)
        return print(request == InfoRequest::Help ? usage_text(std::string(kProductName)) : version_text());

    // Desktop facilities, initialised in this order and offered every run
    // event in this order.
    app.facilities = {
        // A later launch hands over here and ends with status 0.
        single_instance_facility(),
        // Takes a deep link from this process's own command line.
        instance::deep_link_facility(),
        // The command table: `notify` alone, shown as a tray balloon.
        window::commands_facility(platform::show_notification),
        // Start at login: a login start runs this executable with --hidden.
        state::login_start_facility(platform::login_entry()),
        // Window geometry: read at start, applied when the window is made,
        // written on the exit path.
        platform::window_state_facility(),
        // Nothing to do for any run event; never vetoes an exit request.
        Facility{"run-events", nullptr, [](App&, RunEvent) {}},
    };

    auto loader = platform::load_webview2_loader();
    if (!loader) {
        std::fprintf(stderr, "couldn't start olvary: %s\n", loader.error().c_str());
        std::fflush(stderr);
        return 101;
    }
    return platform::run(app, setup::setup_app, *loader);
}
