// Entry of olvary desktop: the registration list and the run loop.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "instance/deep_links.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/setup.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/window_geometry.hpp"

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
        // Seventh: after start at login, before the global shortcut.
        linux_host::window_state_facility(),
        // Nothing to do for any run event; never vetoes an exit request.
        Facility{"run-events", nullptr, [](App&, RunEvent) {}},
    };

    return linux_host::run(app, setup_app);
}
