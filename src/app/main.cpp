// Entry of olvary desktop: the registration list and the run loop.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/cli.hpp"
#include "instance/deep_links.hpp"
#include "platform/linux/downloads.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/setup.hpp"
#include "platform/linux/shortcut_x11.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/window_geometry.hpp"
#include "state/login_start.hpp"

using namespace olvary;

int main(int argc, char** argv) {
    App app;
    app.args.assign(argv, argv + argc);

    // Answered before anything else: no display, instance socket or file.
    if (InfoRequest request = info_request(app.args); request != InfoRequest::None) {
        std::string text = request == InfoRequest::Help ? usage_text("olvary") : version_text();
        bool written = std::fputs(text.c_str(), stdout) >= 0;
        written = std::fflush(stdout) == 0 && written;
        return written ? 0 : 1;
    }

    // Desktop facilities, initialised in this order and offered every run
    // event in this order.
    app.facilities = {
        // Decides first: a later launch hands over and ends here, before any
        // window, tray item, shortcut or file exists.
        linux_host::single_instance_facility(),
        // Takes a deep link from this process's own command line.
        instance::deep_link_facility(),
        // Desktop notifications and the opener of URLs need no start-up work:
        // both reach their D-Bus or GIO peers on first use.
        // The command table: `notify` alone.
        Facility{"commands", [](App& a) -> Status { linux_host::register_commands(a); return {}; }, nullptr},
        // Start at login: a login start runs this executable with --hidden.
        login_start_facility(),
        // Window geometry: read at start, applied when the window is made,
        // written on the exit path.
        linux_host::window_state_facility(),
        // Downloads: leftovers of a killed run go at start, unfinished files
        // on the exit path.
        linux_host::downloads_facility(),
        // Quick-add handler; the shortcut itself is grabbed by the setup step.
        linux_shortcut::global_shortcut_facility(),
        // Nothing to do for any run event; never vetoes an exit request.
        Facility{"run-events", nullptr, [](App&, RunEvent) {}},
    };

    return linux_host::run(app, setup_app);
}
