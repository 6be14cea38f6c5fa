// The quick-add shortcut in a Wayland session: bound through the desktop's
// GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts), because
// an X11 key grab under XWayland only sees keys while an X11 window has the
// focus. The X11 grab stays the fallback, and the only way in an X11 session.
#pragma once

#include <functional>
#include <string>

#include "app/app.hpp"
#include "platform/shortcut.hpp"

namespace olvary::platform {

struct PortalCallbacks {
    // The trigger text the portal reports for the bound shortcut: once when
    // it is bound, again whenever the desktop changes it. May be empty.
    std::function<void(const std::string& trigger)> on_trigger;
    // The portal is missing, refused or did not answer; called at most once,
    // and never after on_trigger.
    std::function<void(const std::string& why)> on_failed;
    // A bound shortcut is gone: the portal closed the session or left the
    // bus. Called at most once, only after on_trigger.
    std::function<void(const std::string& why)> on_lost;
};

// Creates a portal session and binds the quick-add shortcut in it; from then
// on the portal's Activated/Deactivated signals reach the shortcut handler as
// one press and one release. Everything happens later, on the event loop.
void bind_quick_add_through_portal(App& app, PortalCallbacks callbacks);

}  // namespace olvary::platform
