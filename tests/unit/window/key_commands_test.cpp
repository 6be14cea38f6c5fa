// Which key press does what in the main window.
#include <gtest/gtest.h>

#include "window/key_commands.hpp"

namespace olvary::window {
namespace {

// Each binding is paired with near misses. An added Shift, Alt or Super, or a missing Control,
// must give None, so command_for_key matches the whole modifier mask rather than single bits. The
// table has its own exceptions: zoom in takes Control with or without Shift, and F5 with either
// Shift or Control reloads past the cache.
TEST(KeyCommands, TheUsualKeysAndOnlyWithTheirModifiers) {
    // Modifier bits combine with bitwise or, so C | S is the mask for Control plus Shift, and 0
    // means no modifier is held.
    constexpr unsigned C = kKeyControl, S = kKeyShift, A = kKeyAlt, W = kKeySuper;
    struct Case {
        ViewKey key;
        unsigned mods;
        ViewCommand command;
    };
    const Case cases[] = {
        {ViewKey::P, C, ViewCommand::Print},
        {ViewKey::P, 0, ViewCommand::None},
        {ViewKey::P, C | S, ViewCommand::None},
        {ViewKey::P, C | A, ViewCommand::None},
        {ViewKey::F11, 0, ViewCommand::FullScreen},
        {ViewKey::F11, C, ViewCommand::None},
        {ViewKey::F11, S, ViewCommand::None},
        // No inspector.
        {ViewKey::F12, 0, ViewCommand::None},
        {ViewKey::I, C | S, ViewCommand::None},
        {ViewKey::I, C, ViewCommand::None},
        {ViewKey::Q, C, ViewCommand::Quit},
        {ViewKey::Q, C | S, ViewCommand::None},
        {ViewKey::Q, 0, ViewCommand::None},
        {ViewKey::W, C, ViewCommand::Close},
        {ViewKey::F, C, ViewCommand::Find},
        {ViewKey::F, C | W, ViewCommand::None},
        {ViewKey::Plus, C, ViewCommand::ZoomIn},
        {ViewKey::Plus, C | S, ViewCommand::ZoomIn},
        {ViewKey::Equal, C | S, ViewCommand::ZoomIn},
        {ViewKey::KeypadAdd, C, ViewCommand::ZoomIn},
        {ViewKey::Plus, 0, ViewCommand::None},
        {ViewKey::Minus, C, ViewCommand::ZoomOut},
        {ViewKey::Underscore, C | S, ViewCommand::ZoomOut},
        {ViewKey::KeypadSubtract, C, ViewCommand::ZoomOut},
        {ViewKey::Zero, C, ViewCommand::ZoomReset},
        {ViewKey::Zero, C | S, ViewCommand::None},
        {ViewKey::Keypad0, C, ViewCommand::ZoomReset},
        {ViewKey::R, C, ViewCommand::Reload},
        {ViewKey::F5, 0, ViewCommand::Reload},
        {ViewKey::R, C | S, ViewCommand::ReloadPastCache},
        {ViewKey::F5, S, ViewCommand::ReloadPastCache},
        {ViewKey::F5, C, ViewCommand::ReloadPastCache},
        {ViewKey::R, 0, ViewCommand::None},
        {ViewKey::Left, A, ViewCommand::Back},
        {ViewKey::Left, 0, ViewCommand::None},
        {ViewKey::Back, 0, ViewCommand::Back},
        {ViewKey::Right, A, ViewCommand::Forward},
        {ViewKey::Forward, 0, ViewCommand::Forward},
        {ViewKey::Other, C, ViewCommand::None},
    };
    // Every row is checked even after a failure. The message prints the key as its underlying
    // number, together with the mask, so the failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(command_for_key(c.key, c.mods), c.command)
            << "key " << static_cast<int>(c.key) << " mods " << c.mods;
}

}  // namespace
}  // namespace olvary::window
