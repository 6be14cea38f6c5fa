/*
 * Models shortcuts two ways: Shortcut is a flag mask with Space-or-other key for matching what the
 * key grab reports, and KeyCombination is an ordered list of modifiers with a key name, built from
 * text by parse_key_combination and spelled for each reader by key_combination_text. modifier_of
 * is the table parsing reads names from, modifier_name the table output takes them from.
 * pair_shortcut_event keeps a held flag so one hold yields one press, and handle_shortcut_event
 * then runs quick-add.
 */
#include "tray/quick_add_shortcut.hpp"

#include <cctype>

#include "text/case.hpp"

namespace olvary::tray {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The one table of modifier names, from menus (CmdOrCtrl, Option), GTK
// (Primary, Mod1, Mod4), the XDG shortcuts format (CTRL, LOGO) and desktops.
std::optional<Modifier> modifier_of(std::string_view name) {
    // Lowercasing first lets "CTRL", "Ctrl" and "ctrl" all name Control.
    const std::string n = text::lowercase(name);
    if (n == "ctrl" || n == "control" || n == "primary" || n == "cmdorctrl" || n == "commandorcontrol") return kControl;
    if (n == "shift") return kShift;
    if (n == "alt" || n == "option" || n == "mod1") return kAlt;
    if (n == "super" || n == "logo" || n == "meta" || n == "mod4") return kSuper;
    return std::nullopt;
}

bool plausible_key(std::string_view key) {
    // A key is 1 to 32 letters, digits or underscores, so free-form text such as "Press Ctrl"
    // (with its space) is not taken as a key.
    if (key.empty() || key.size() > 32) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

}  // namespace

std::string describe_shortcut(const Shortcut& shortcut) {
    std::string text;
    auto add = [&](std::string_view part) {
        if (!text.empty()) text += '+';
        text += part;
    };
    // Modifiers come out in the order Control, Shift, Alt, Super whatever their bit values, so
    // kQuickAddShortcut reads "Control+Shift+Space".
    for (Modifier m : {kControl, kShift, kAlt, kSuper})
        if (shortcut.modifiers & m) add(modifier_name(m, KeyNames::Tray));
    add(shortcut.key == Key::Space ? "Space" : "Unidentified");
    return text;
}

KeyCombination quick_add_combination() { return {{kControl, kShift}, "space"}; }

unsigned modifier_flags(const KeyCombination& combination) {
    unsigned flags = 0;
    for (Modifier m : combination.modifiers) flags |= m;
    return flags;
}

std::optional<KeyCombination> parse_key_combination(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    KeyCombination combination;
    std::string_view key;
    // GTK form: each <...> names one modifier and whatever follows the last '>' is the key;
    // "<Control><Shift>space" gives Control, Shift and "space".
    if (text.front() == '<') {
        while (!text.empty() && text.front() == '<') {
            auto close = text.find('>');
            if (close == std::string_view::npos) return std::nullopt;
            auto m = modifier_of(text.substr(1, close - 1));
            if (!m) return std::nullopt;
            combination.modifiers.push_back(*m);
            text.remove_prefix(close + 1);
        }
        key = trim(text);
    } else {
        // Separator form: every piece before a '+' must be a modifier. Trace "Ctrl++": the '+' at
        // 4 gives Control, leaving "+", which is a lone '+' and so becomes the key.
        while (true) {
            auto plus = text.find('+');
            // A last "+" after a separator is the plus key itself.
            if (plus == std::string_view::npos || (plus == 0 && text.size() == 1)) {
                key = trim(text);
                break;
            }
            auto m = modifier_of(trim(text.substr(0, plus)));
            if (!m) return std::nullopt;
            combination.modifiers.push_back(*m);
            text.remove_prefix(plus + 1);
        }
    }
    // A '+' key is stored as "plus" so that it is a name plausible_key accepts.
    combination.key = key == "+" ? "plus" : std::string(key);
    if (!plausible_key(combination.key)) return std::nullopt;
    return combination;
}

std::string_view modifier_name(Modifier modifier, KeyNames names) {
    static constexpr std::string_view kTray[] = {"Shift", "Control", "Alt", "Super"};
    static constexpr std::string_view kPortal[] = {"SHIFT", "CTRL", "ALT", "LOGO"};
    static constexpr std::string_view kWindows[] = {"Shift", "Ctrl", "Alt", "Win"};
    static constexpr std::string_view kMenu[] = {"Shift", "CmdOrCtrl", "Alt", "Super"};
    // Index into the four tables: Shift 0, Control 1, Alt 2, any other value 3.
    const std::size_t i = modifier == kShift ? 0 : modifier == kControl ? 1 : modifier == kAlt ? 2 : 3;
    switch (names) {
        case KeyNames::Portal: return kPortal[i];
        case KeyNames::Windows: return kWindows[i];
        case KeyNames::Menu: return kMenu[i];
        case KeyNames::Tray: break;
    }
    return kTray[i];
}

std::string key_combination_text(const KeyCombination& combination, KeyNames names) {
    std::string text;
    // Every modifier is followed by '+', so the key comes straight after the last one and a
    // combination without modifiers is the key alone.
    for (Modifier m : combination.modifiers) (text += modifier_name(m, names)) += '+';
    std::string key = combination.key;
    // Only menu accelerators capitalise the key's first letter ("space" becomes "Space"); the
    // other readers get the key as stored.
    if (names == KeyNames::Menu && !key.empty())
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return text + key;
}

std::optional<ShortcutState> pair_shortcut_event(HeldShortcut& state, ShortcutState reported) {
    const bool press = reported == ShortcutState::Pressed;
    // A report that matches the held state is dropped: Pressed, Pressed, Released delivers
    // Pressed, nothing, Released, and a Released with nothing held delivers nothing.
    if (state.held == press) return std::nullopt;
    state.held = press;
    return reported;
}

void handle_shortcut_event(const Shortcut& shortcut, ShortcutState state, const ShowMainWindow& show_main_window) {
    // Only presses act, and only of the exact mask and key; an extra modifier makes the shortcut
    // unequal to kQuickAddShortcut.
    if (state != ShortcutState::Pressed) return;
    if (shortcut != kQuickAddShortcut) return;
    trigger_quick_add(show_main_window);
}

}  // namespace olvary::tray
