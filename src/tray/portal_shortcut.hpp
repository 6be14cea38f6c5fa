// The quick-add shortcut through the desktop's GlobalShortcuts portal: which
// sessions use it, what the program asks for, how the portal's key events
// and trigger texts map onto the shortcut handler and the tray's hint.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/translate.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::tray {

inline constexpr std::string_view kQuickAddShortcutId = "quick-add";
inline constexpr std::string_view kQuickAddDescription = N_("Add an item to olvary");
// The quick-add combination in the XDG shortcuts format the portal takes:
// "CTRL+SHIFT+space".
std::string quick_add_preferred_trigger();

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says so.
// There an X11 key grab only sees keys while an X11 window has the focus.
bool is_wayland_session(const char* wayland_display, const char* session_type);

// The trigger text a portal reports ("CTRL+SHIFT+space", "Ctrl+Shift+Space",
// "<Control><Shift>space") as a menu accelerator text ("Control+Shift+space")
// whose modifier names the tray understands; nullopt for text that names no
// modifier and key that way (a localised or free-form description).
std::optional<std::string> accelerator_from_trigger(std::string_view trigger);

// Activated and Deactivated, paired: a held key may be reported as several
// activations, but it is one press, and a release without a press is none.
enum class PortalSignal { Activated, Deactivated };

using PortalKeyState = HeldShortcut;

std::optional<ShortcutState> pair_portal_signal(PortalKeyState& state, PortalSignal signal);

}  // namespace olvary::tray
