/*
 * Installs the quick-add handler as a global-shortcut facility and picks how the key is bound: in
 * a Wayland session through the GlobalShortcuts portal, with an X11 grab when the portal fails or
 * drops the shortcut, otherwise the X11 grab alone. Events handed to deliver_shortcut_event go to
 * the installed handler, which passes them to tray::handle_shortcut_event with a way to show the
 * main window.
 */
#include "platform/shortcut.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/shortcut.hpp"
#include "platform/linux/shortcut_portal.hpp"
#include "platform/linux/shortcut_x11.hpp"
#include "platform/linux/tray.hpp"
#include "tray/portal_shortcut.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

struct Shortcut {
    std::function<void(const tray::Shortcut&, tray::ShortcutState)> handler;
};

Facility global_shortcut_facility() {
    return Facility{
        "global-shortcut",
        [](App& app) -> Status {
            auto f = std::make_shared<Shortcut>();
            // The App owns the handler through app.shortcut, so the raw pointer the handler
            // captures lasts as long as the handler.
            App* a = &app;
            f->handler = [a](const tray::Shortcut& s, tray::ShortcutState state) {
                tray::handle_shortcut_event(s, state, [a] { return window::show_main_window(*a); });
            };
            app.shortcut = f;
            return {};
        },
        nullptr,
    };
}

void deliver_shortcut_event(App& app, const tray::Shortcut& shortcut, tray::ShortcutState state) {
    // The copied shared pointer keeps the handler alive through the call; before the facility has
    // run there is none and the event is dropped.
    if (auto f = app.shortcut; f && f->handler) f->handler(shortcut, state);
}

namespace {

// what completes the message: "didn't set" when the portal failed, "dropped" when it lost a bound
// shortcut.
void fall_back_to_x11(App& app, const char* what, const std::string& why) {
    if (auto grabbed = register_quick_add_shortcut(app); grabbed)
        std::fprintf(stderr,
                     "olvary: the GlobalShortcuts portal %s the quick-add shortcut (%s); using an X11 key grab, which "
                     "sees the keys only while an X11 window has the focus\n",
                     what, why.c_str());
    else
        std::fprintf(stderr, "olvary: couldn't set the quick-add shortcut: %s (GlobalShortcuts portal: %s)\n",
                     grabbed.error().c_str(), why.c_str());
    std::fflush(stderr);
}

}  // namespace

// The portal in a Wayland session (the X11 grab when that fails, saying why
// on the error stream), the X11 grab otherwise.
void register_quick_add_shortcut_or_report(App& app) {
    // Either variable may be unset; getenv then gives null, which is_wayland_session receives as
    // it is.
    if (!tray::is_wayland_session(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"))) {
        if (auto grabbed = register_quick_add_shortcut(app); !grabbed) {
            std::fprintf(stderr, "olvary: couldn't set the quick-add shortcut: %s\n", grabbed.error().c_str());
            std::fflush(stderr);
        }
        return;
    }
    App* a = &app;
    bind_quick_add_through_portal(
        app, PortalCallbacks{
                 [a](const std::string& trigger) {
                     // Bound again on a new session bus: the X11 grab that
                     // stood in meanwhile goes.
                     unregister_quick_add_shortcut(*a);
                     // The hint shows the trigger the desktop reports, which may be empty text.
                     set_quick_add_hint(*a, tray::accelerator_from_trigger(trigger));
                 },
                 [a](const std::string& why) { fall_back_to_x11(*a, "didn't set", why); },
                 [a](const std::string& why) {
                     // On loss the hint goes back to the quick-add combination's text before the
                     // X11 grab is tried; on failure the hint is left as it was.
                     set_quick_add_hint(*a, tray::key_combination_text(tray::quick_add_combination(), tray::KeyNames::Tray));
                     fall_back_to_x11(*a, "dropped", why);
                 },
             });
}

}  // namespace olvary::platform
