/*
 * Translates between the tray's key-combination model and the Windows hotkey pair of MOD_* flags
 * and a virtual-key code. virtual_key_of maps a key name to a code, and hotkey_of adds the
 * modifiers, always including MOD_NOREPEAT. shortcut_of_hotkey turns a WM_HOTKEY pair back into a
 * tray shortcut.
 */
#include "windows/hotkey.hpp"

#include <cctype>
#include <string>

#include "text/case.hpp"

namespace olvary::windows {

std::optional<unsigned> virtual_key_of(std::string_view key) {
    if (key.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(key[0]);
        // Letter keys are their capital, digit keys their digit.
        if (std::isalpha(c)) return static_cast<unsigned>(std::toupper(c));
        if (std::isdigit(c)) return static_cast<unsigned>(c);
    }
    // This runs only after the single-character case, so a lone "f" or "F" is the letter key.
    // Lowercasing lets "Return" or "F5" match the lowercase names below.
    const std::string k = text::lowercase(key);
    if (k.size() >= 2 && k[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < k.size(); ++i) {
            // Stopping once n passes 24 keeps a long digit run from overflowing. "f5" gives n = 5
            // and 0x70 + 4 = 0x74, while "f0" or "f25" give nothing.
            if (!std::isdigit(static_cast<unsigned char>(k[i])) || n > 24) return std::nullopt;
            n = n * 10 + (k[i] - '0');
        }
        if (n >= 1 && n <= 24) return 0x70u + static_cast<unsigned>(n - 1);  // VK_F1..VK_F24
        return std::nullopt;
    }
    static constexpr struct {
        std::string_view name;
        unsigned code;
    } kNamed[] = {{"space", kVkSpace}, {"return", 0x0D}, {"tab", 0x09},
                  {"escape", 0x1B},    {"plus", 0xBB},   {"minus", 0xBD}};
    for (const auto& named : kNamed)
        if (named.name == k) return named.code;
    return std::nullopt;
}

std::optional<Hotkey> hotkey_of(const tray::KeyCombination& combination) {
    const auto key = virtual_key_of(combination.key);
    if (!key) return std::nullopt;
    Hotkey hotkey{kModNoRepeat, *key};
    const unsigned flags = tray::modifier_flags(combination);
    if (flags & tray::kControl) hotkey.modifiers |= kModControl;
    if (flags & tray::kShift) hotkey.modifiers |= kModShift;
    if (flags & tray::kAlt) hotkey.modifiers |= kModAlt;
    if (flags & tray::kSuper) hotkey.modifiers |= kModWin;
    return hotkey;
}

tray::Shortcut shortcut_of_hotkey(unsigned modifiers, unsigned virtual_key) {
    tray::Shortcut shortcut;
    if (modifiers & kModControl) shortcut.modifiers |= tray::kControl;
    if (modifiers & kModShift) shortcut.modifiers |= tray::kShift;
    if (modifiers & kModAlt) shortcut.modifiers |= tray::kAlt;
    if (modifiers & kModWin) shortcut.modifiers |= tray::kSuper;
    // Only Space is told apart here; every other key code becomes Other, and MOD_NOREPEAT is not
    // carried over.
    shortcut.key = virtual_key == kVkSpace ? tray::Key::Space : tray::Key::Other;
    return shortcut;
}

}  // namespace olvary::windows
