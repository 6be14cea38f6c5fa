// The global quick-add shortcut's handler: which key combination it is and
// what a press of it does. The platform's key grab reports presses and
// releases here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_menu.hpp"

namespace olvary::tray {

// The quick-add shortcut: Control+Shift and the Space key, nothing else.
enum Modifier : unsigned { kShift = 1u << 0, kControl = 1u << 1, kAlt = 1u << 2, kSuper = 1u << 3 };
enum class Key { Space, Other };
enum class ShortcutState { Pressed, Released };

struct Shortcut {
    unsigned modifiers = 0;
    Key key = Key::Other;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

inline constexpr Shortcut kQuickAddShortcut{kControl | kShift, Key::Space};

// "Control+Shift+Space", as used in error texts.
std::string describe_shortcut(const Shortcut& shortcut);

// A key combination as a text names it: the modifiers in the order written
// and one key, named as X11 and GTK name keys ("space", "F5", "plus"). The
// one model behind every spelling of a shortcut: the tray menu's, the
// portal's, the tray hint's, the Windows menu's.
struct KeyCombination {
    std::vector<Modifier> modifiers;
    std::string key;
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// Control+Shift+space.
KeyCombination quick_add_combination();

// The modifiers of a combination as Modifier flags, for a key backend that
// hands them to the system as one mask.
unsigned modifier_flags(const KeyCombination& combination);

// Reads "CmdOrCtrl+Shift+Space" (menu accelerators), "CTRL+SHIFT+space" (the
// XDG shortcuts format), "Ctrl + Shift + Space", "<Control><Shift>space"
// (GTK); modifier names in any letter case, "+" as the last key is "plus".
// nullopt for text that names no modifiers and key that way (a localised or
// free-form description, an unknown modifier, no key).
std::optional<KeyCombination> parse_key_combination(std::string_view text);

// Who reads the text: the tray and GTK ("Control+Shift+space"), the
// GlobalShortcuts portal ("CTRL+SHIFT+space"), Windows menus
// ("Ctrl+Shift+space"), the tray menu model's accelerators, which each tray
// translates ("CmdOrCtrl+Shift+Space": the key's first letter capitalised).
enum class KeyNames { Tray, Portal, Windows, Menu };
std::string_view modifier_name(Modifier modifier, KeyNames names);
std::string key_combination_text(const KeyCombination& combination, KeyNames names);

// Presses and releases of the combination as a backend reports them,
// paired: a held key may be reported as several presses (auto-repeat, a
// portal's repeated activations), but it is one press, and a release without
// a press is none. Answers what to deliver, if anything.
struct HeldShortcut {
    bool held = false;
};
std::optional<ShortcutState> pair_shortcut_event(HeldShortcut& state, ShortcutState reported);

// A press of exactly the quick-add shortcut runs quick-add; releases and
// other combinations do nothing.
void handle_shortcut_event(const Shortcut& shortcut, ShortcutState state, const ShowMainWindow& show_main_window);

}  // namespace olvary::tray
