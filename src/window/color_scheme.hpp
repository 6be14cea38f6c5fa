// Whether the page is shown dark (its prefers-color-scheme), from the
// desktop's preference. Two places say it: the settings portal
// (org.freedesktop.appearance color-scheme: 0 no preference, 1 dark,
// 2 light) and GNOME's org.gnome.desktop.interface color-scheme key
// ('default', 'prefer-dark', 'prefer-light').
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace olvary::window {

struct DesktopColorScheme {
    std::optional<std::uint32_t> portal;  // the portal's value, when it answered
    std::optional<std::string> gnome;     // the GNOME key, when its schema is installed
};

// The portal's "dark" or "light" decides; where it has no preference (0, or
// a value it may add later) or did not answer, GNOME's key does. Nothing
// known: no answer, and the toolkit's own theme stays in charge.
std::optional<bool> prefers_dark(const DesktopColorScheme& desktop);

}  // namespace olvary::window
