/*
 * Maps a key and its modifier set to a view command by scanning a fixed table. The modifiers must
 * equal a row's exactly, so Ctrl+Alt+R or Ctrl+Super+F match nothing and go to the page. No two
 * rows share both key and modifiers, so the table's order decides nothing.
 */
#include "window/key_commands.hpp"

namespace olvary::window {

namespace {

// One row: this key with exactly these modifiers gives this command.
struct Binding {
    ViewKey key;
    unsigned modifiers;
    ViewCommand command;
};

// Zoom keys also come with Shift: on many layouts "+" is Shift+"=".
constexpr Binding kBindings[] = {
    {ViewKey::Plus, kKeyControl, ViewCommand::ZoomIn},
    {ViewKey::Plus, kKeyControl | kKeyShift, ViewCommand::ZoomIn},
    {ViewKey::Equal, kKeyControl, ViewCommand::ZoomIn},
    {ViewKey::Equal, kKeyControl | kKeyShift, ViewCommand::ZoomIn},
    {ViewKey::KeypadAdd, kKeyControl, ViewCommand::ZoomIn},
    {ViewKey::KeypadAdd, kKeyControl | kKeyShift, ViewCommand::ZoomIn},
    {ViewKey::Minus, kKeyControl, ViewCommand::ZoomOut},
    {ViewKey::Minus, kKeyControl | kKeyShift, ViewCommand::ZoomOut},
    {ViewKey::Underscore, kKeyControl, ViewCommand::ZoomOut},
    {ViewKey::Underscore, kKeyControl | kKeyShift, ViewCommand::ZoomOut},
    {ViewKey::KeypadSubtract, kKeyControl, ViewCommand::ZoomOut},
    {ViewKey::KeypadSubtract, kKeyControl | kKeyShift, ViewCommand::ZoomOut},
    {ViewKey::Zero, kKeyControl, ViewCommand::ZoomReset},
    {ViewKey::Keypad0, kKeyControl, ViewCommand::ZoomReset},
    {ViewKey::KeypadInsert, kKeyControl, ViewCommand::ZoomReset},
    {ViewKey::R, kKeyControl, ViewCommand::Reload},
    {ViewKey::F5, 0, ViewCommand::Reload},
    {ViewKey::R, kKeyControl | kKeyShift, ViewCommand::ReloadPastCache},
    {ViewKey::F5, kKeyShift, ViewCommand::ReloadPastCache},
    {ViewKey::F5, kKeyControl, ViewCommand::ReloadPastCache},
    {ViewKey::Left, kKeyAlt, ViewCommand::Back},
    {ViewKey::Back, 0, ViewCommand::Back},
    {ViewKey::Right, kKeyAlt, ViewCommand::Forward},
    {ViewKey::Forward, 0, ViewCommand::Forward},
    {ViewKey::F, kKeyControl, ViewCommand::Find},
    {ViewKey::W, kKeyControl, ViewCommand::Close},
    {ViewKey::Q, kKeyControl, ViewCommand::Quit},
    {ViewKey::P, kKeyControl, ViewCommand::Print},
    {ViewKey::F11, 0, ViewCommand::FullScreen},
    // No web inspector: Ctrl+Shift+I and F12 are left to the page.
};

}  // namespace

// Linear scan of kBindings, returning None when no row matches; Ctrl+Shift+0, for instance, finds
// nothing because Zero is bound only with Control.
ViewCommand command_for_key(ViewKey key, unsigned modifiers) {
    for (const Binding& b : kBindings)
        if (b.key == key && b.modifiers == modifiers) return b.command;
    return ViewCommand::None;
}

}  // namespace olvary::window
