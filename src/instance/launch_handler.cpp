#include "instance/launch_handler.hpp"

#include "instance/deep_links.hpp"
#include "tray/tray_menu.hpp"
#include "window/main_window.hpp"

namespace olvary::instance {

void on_forwarded_launch(App& app, const std::vector<std::string>& args, const std::string& /*cwd*/,
                         const std::string& activation_token) {
    // A deep link's show comes first and takes the token; the show below gets
    // it only when that one did not.
    const std::string token = take_deep_link_from_arguments(app, args, activation_token);
    if (tray::asks_for_quick_add(args))
        tray::trigger_quick_add([&app, &token] { return window::show_main_window(app, token); });
    else
        (void)window::show_main_window(app, token);
}

}  // namespace olvary::instance
