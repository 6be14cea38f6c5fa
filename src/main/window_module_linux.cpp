// olvary desktop once this copy holds the instance: the registration list and
// the run loop. Built into the window module that the entry loads.
#include <string>
#include <type_traits>
#include <vector>

#include "app/app.hpp"
#include "instance/deep_links.hpp"
#include "platform/linux/downloads.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/runtime.hpp"
#include "platform/notifications.hpp"
#include "platform/linux/shortcut.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/window_geometry.hpp"
#include "platform/linux/window_module.hpp"
#include "platform/login_entry.hpp"
#include "setup/setup.hpp"
#include "state/login_start.hpp"
#include "window/notify.hpp"

using namespace olvary;

extern "C" __attribute__((visibility("default"))) int olvary_window_module_main(
    int argc, char** argv, const platform::InstanceClaim& claim) {
    static_assert(std::is_same_v<decltype(&olvary_window_module_main), platform::WindowModuleMain>);
    App app;
    app.args.assign(argv, argv + argc);

    // Desktop facilities, initialised in this order and offered every run
    // event in this order.
    app.facilities = {
        // Serves the launches handed over to this copy. The entry has decided
        // already: a later launch handed over and ended before GTK was loaded.
        platform::single_instance_facility(claim),
        // Takes a deep link from this process's own command line.
        instance::deep_link_facility(),
        // Desktop notifications and the opener of URLs need no start-up work:
        // both reach their D-Bus or GIO peers on first use.
        // The command table: `notify` alone, shown as a desktop notification.
        window::commands_facility(platform::show_notification),
        // Start at login: a login start runs this executable with --hidden.
        state::login_start_facility(platform::login_entry()),
        // Window geometry: read at start, applied when the window is made,
        // written on the exit path.
        platform::window_state_facility(),
        // Downloads: leftovers of a killed run go at start, unfinished files
        // on the exit path.
        platform::downloads_facility(),
        // Quick-add handler; the shortcut itself is grabbed by the setup step.
        platform::global_shortcut_facility(),
        // Nothing to do for any run event; never vetoes an exit request.
        Facility{"run-events", nullptr, [](App&, RunEvent) {}},
    };

    return platform::run(app, setup::setup_app);
}
