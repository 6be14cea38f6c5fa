#include "setup/setup.hpp"

#include "app/address.hpp"
#include "instance/deep_links.hpp"
#include "platform/main_window.hpp"
#include "platform/scheme_registration.hpp"
#include "platform/shortcut.hpp"
#include "platform/tray.hpp"
#include "tray/tray_menu.hpp"
#include "window/main_window.hpp"

namespace olvary::setup {

namespace {

Status set_up(App& app, const url::Url& web_app) {
    bool hidden = window::start_hidden(app.args);

    if (auto pattern = join_address(web_app, "/*"); !pattern)
        return std::unexpected(pattern.error());
    else if (auto granted = window::grant_page_permissions(app, *pattern); !granted)
        return granted;

    if (auto created = platform::create_main_window(app, web_app, hidden); !created) return created;

    // Tray icon and menu (with the start-at-login mark).
    if (auto tray = platform::create_tray(app); !tray) return tray;

    // Deep links: subscribe, open the start-up link, register the scheme.
    instance::wire_deep_links(app, platform::register_url_scheme);

    // Quick-add shortcut; a failure is reported and start-up goes on.
    platform::register_quick_add_shortcut_or_report(app);

    // The menu entry's "New item" action started this first copy: before the
    // first page has loaded there is no page whose hook could take it.
    if (tray::asks_for_quick_add(app.args))
        platform::after_first_load(app, [&app] { tray::trigger_quick_add([&app] { return window::show_main_window(app); }); });

    return {};
}

}  // namespace

Status setup_app(App& app) {
    // First use of the web-app address: an unusable OLVARY_URL ends the
    // program with its own message, before any window exists.
    const auto web_app = resolve_web_app_address();
    if (!web_app) return std::unexpected(web_app.error());
    for (std::string_view page : {"/*", "/app"})
        if (auto joined = join_address(*web_app, page); !joined) return std::unexpected(joined.error());
    if (auto done = set_up(app, *web_app); !done) return std::unexpected("Failed to setup app: " + done.error());
    return {};
}

}  // namespace olvary::setup
