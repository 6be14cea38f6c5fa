// Which key press in the main window does what. The platform names the key
// and the modifiers held; everything not listed goes on to the page.
#pragma once

namespace olvary::window {

enum class ViewKey {
    Plus, Equal, KeypadAdd,
    Minus, Underscore, KeypadSubtract,
    Zero, Keypad0, KeypadInsert,
    R, F, W, Q, P, I,
    F5, F11, F12,
    Left, Right, Back, Forward,
    Other,
};

enum KeyModifier : unsigned { kKeyShift = 1u << 0, kKeyControl = 1u << 1, kKeyAlt = 1u << 2, kKeySuper = 1u << 3 };

enum class ViewCommand {
    None,  // the page gets the key
    ZoomIn, ZoomOut, ZoomReset,
    Reload, ReloadPastCache,
    Back, Forward,
    Find,
    Close,
    Quit,
    Print,
    FullScreen,
};

// `modifiers` holds only the modifiers that matter for shortcuts (Shift,
// Control, Alt, Super), not lock keys.
ViewCommand command_for_key(ViewKey key, unsigned modifiers);

}  // namespace olvary::window
