#include "instance/launch_handler.hpp"

#include "instance/deep_links.hpp"
#include "tray/tray_menu.hpp"
#include "window/main_window.hpp"

namespace olvary::instance {

void on_forwarded_launch(App& app, const std::vector<std::string>& args, const std::string& /*cwd*/,
                         const std::string& activation_token) {
    if (!activation_token.empty()) app.pending_activation_token = activation_token;
    // A deep link shows (and so takes the token) before the show below.
    take_deep_link_from_arguments(app, args);
    if (tray::asks_for_quick_add(args))
        tray::trigger_quick_add([&app] { return show_main_window(app); });
    else
        (void)show_main_window(app);
    // A token nobody used (no main window) must not leak into a later show.
    app.pending_activation_token.clear();
}

}  // namespace olvary::instance
