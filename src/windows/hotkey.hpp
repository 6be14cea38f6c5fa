// The quick-add combination as a Windows system hotkey: the MOD_* flags and
// the virtual-key code RegisterHotKey takes and WM_HOTKEY reports, translated
// from the one key-combination model so that it runs and is tested anywhere.
#pragma once

#include <optional>
#include <string_view>

#include "tray/quick_add_shortcut.hpp"

namespace olvary::windows {

// The values as the Windows API defines them (winuser.h).
inline constexpr unsigned kModAlt = 0x0001;
inline constexpr unsigned kModControl = 0x0002;
inline constexpr unsigned kModShift = 0x0004;
inline constexpr unsigned kModWin = 0x0008;
inline constexpr unsigned kModNoRepeat = 0x4000;
inline constexpr unsigned kVkSpace = 0x20;

struct Hotkey {
    unsigned modifiers = 0;  // MOD_* flags, MOD_NOREPEAT among them: a held key is one press
    unsigned virtual_key = 0;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// The virtual-key code of a key named as X11 and GTK name keys ("space",
// "a" or "A", "7", "F5", "Return", ...); nullopt for a key this table lacks.
std::optional<unsigned> virtual_key_of(std::string_view key);

// The hotkey for a combination; nullopt when its key has no code here.
std::optional<Hotkey> hotkey_of(const tray::KeyCombination& combination);

// The combination a WM_HOTKEY message names (its modifiers and key code).
tray::Shortcut shortcut_of_hotkey(unsigned modifiers, unsigned virtual_key);

}  // namespace olvary::windows
