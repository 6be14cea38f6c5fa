/*
 * Fits the GlobalShortcuts portal onto the shared shortcut model: trigger texts are parsed and
 * spelled again with the tray's modifier names, and portal signals become presses and releases
 * before the shared pairing drops repeats.
 */
#include "tray/portal_shortcut.hpp"

#include <cctype>

#include "text/case.hpp"

namespace olvary::tray {

bool is_wayland_session(const char* wayland_display, const char* session_type) {
    // A non-empty WAYLAND_DISPLAY decides alone; an empty one falls through to the session type,
    // compared in any letter case.
    if (wayland_display && *wayland_display) return true;
    return session_type && text::lowercase(session_type) == "wayland";
}

std::string quick_add_preferred_trigger() { return key_combination_text(quick_add_combination(), KeyNames::Portal); }

std::optional<std::string> accelerator_from_trigger(std::string_view trigger) {
    auto combination = parse_key_combination(trigger);
    if (!combination) return std::nullopt;
    return key_combination_text(*combination, KeyNames::Tray);
}

std::optional<ShortcutState> pair_portal_signal(PortalKeyState& state, PortalSignal signal) {
    return pair_shortcut_event(state, signal == PortalSignal::Activated ? ShortcutState::Pressed
                                                                         : ShortcutState::Released);
}

}  // namespace olvary::tray
