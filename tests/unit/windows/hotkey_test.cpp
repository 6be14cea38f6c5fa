/*
 * Checks that the tray's key-combination model turns into the modifier mask and virtual key that
 * RegisterHotKey takes, and that a WM_HOTKEY's modifiers and key turn back into a shortcut. The
 * first test pairs each combination with its expected Hotkey, or nullopt where the key has no
 * mapping. The second test round-trips the quick-add combination, then checks that only its exact
 * modifiers and key compare equal to kQuickAddShortcut.
 */
#include <gtest/gtest.h>

#include <optional>

#include "windows/hotkey.hpp"

namespace olvary::windows {
namespace {

using tray::KeyCombination;

// RegisterHotKey gets the one key-combination model's quick-add shortcut,
// with no repeat while it is held.
TEST(Hotkey, TranslatesTheKeyCombinationModel) {
    using namespace tray;
    // Every translated hotkey carries kModNoRepeat on top of the combination's own modifiers. F25
    // and an unknown key name both yield nullopt rather than a partial hotkey.
    const struct {
        KeyCombination combination;
        std::optional<Hotkey> hotkey;
    } cases[] = {
        {quick_add_combination(), Hotkey{kModControl | kModShift | kModNoRepeat, kVkSpace}},
        {{{kAlt, kSuper}, "F5"}, Hotkey{kModAlt | kModWin | kModNoRepeat, 0x74}},
        {{{kControl}, "q"}, Hotkey{kModControl | kModNoRepeat, 'Q'}},
        {{{kControl}, "7"}, Hotkey{kModControl | kModNoRepeat, '7'}},
        {{{kShift}, "Return"}, Hotkey{kModShift | kModNoRepeat, 0x0D}},
        {{{kControl}, "F25"}, std::nullopt},
        {{{kControl}, "NoSuchKeyName"}, std::nullopt},
    };
    // The streamed text names the failing combination in its Windows spelling.
    for (const auto& c : cases)
        EXPECT_EQ(hotkey_of(c.combination), c.hotkey) << key_combination_text(c.combination, KeyNames::Windows);
}

// WM_HOTKEY reports the modifiers and key; only the quick-add combination
// itself is the quick-add shortcut.
TEST(Hotkey, ReadsWhatWmHotkeyReports) {
    // The registered modifiers include kModNoRepeat, while the message table expects plain
    // Control|Shift to be quick-add too, so that bit must not change the answer.
    const auto hotkey = hotkey_of(tray::quick_add_combination());
    ASSERT_TRUE(hotkey);
    EXPECT_EQ(shortcut_of_hotkey(hotkey->modifiers, hotkey->virtual_key), tray::kQuickAddShortcut);
    // One extra Alt or Win, a missing Shift, or a different key each make the message something
    // other than quick-add.
    const struct {
        unsigned modifiers, key;
        bool quick_add;
    } messages[] = {
        {kModControl | kModShift, kVkSpace, true},
        {kModControl | kModShift | kModAlt, kVkSpace, false},
        {kModControl | kModShift | kModWin, kVkSpace, false},
        {kModControl, kVkSpace, false},
        {kModControl | kModShift, 'A', false},
    };
    for (const auto& m : messages)
        EXPECT_EQ(shortcut_of_hotkey(m.modifiers, m.key) == tray::kQuickAddShortcut, m.quick_add)
            << m.modifiers << " " << m.key;
}

}  // namespace
}  // namespace olvary::windows
