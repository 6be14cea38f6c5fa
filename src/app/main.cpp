// Entry of olvary desktop: the registration list and the run loop.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "instance/deep_links.hpp"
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

    // Desktop facilities, initialised in this order and offered every run
    // event in this order.
    app.facilities = {
        // Decides first: a later launch hands over and ends here.
        linux_host::single_instance_facility(),
        instance::deep_link_facility(),
        // The command table: `notify` alone.
        Facility{"commands", [](App& a) -> Status { linux_host::register_commands(a); return {}; }, nullptr},
        // Start at login: a login start runs this executable with --hidden.
        login_start_facility(),
        // Seventh: after start at login, before the global shortcut.
        linux_host::window_state_facility(),
        // Quick-add handler; the shortcut itself is grabbed by the setup step.
        linux_shortcut::global_shortcut_facility(),
        // Nothing to do for any run event; never vetoes an exit request.
        Facility{"run-events", nullptr, [](App&, RunEvent) {}},
    };

    return linux_host::run(app, setup_app);
}
