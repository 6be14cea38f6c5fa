/*
 * A portal value of 1 or 2 decides; otherwise GNOME's key does, then false if the portal answered,
 * else no answer.
 */
#include "window/color_scheme.hpp"

namespace olvary::window {

std::optional<bool> prefers_dark(const DesktopColorScheme& desktop) {
    if (desktop.portal == 1u) return true;
    if (desktop.portal == 2u) return false;
    if (desktop.gnome) return *desktop.gnome == "prefer-dark";
    if (desktop.portal) return false;
    return std::nullopt;
}

}  // namespace olvary::window
