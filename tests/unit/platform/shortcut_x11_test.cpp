#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "platform/linux/shortcut_x11.hpp"
#include "tray/quick_add_shortcut.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

namespace olvary {
namespace {

TEST(ShortcutGrab, OneGrabPerCombinationOfLocks) {
    // Lock, Mod2 (Num Lock), Mod3 (a Scroll Lock bound to it).
    const unsigned lock = 1u << 1, mod2 = 1u << 4, mod3 = 1u << 5;
    auto combos = platform::lock_combinations(lock | mod2 | mod3);
    ASSERT_EQ(combos.size(), 8u);
    EXPECT_EQ(combos.front(), 0u);
    EXPECT_EQ(std::set<unsigned>(combos.begin(), combos.end()).size(), 8u);
    for (unsigned c : combos) EXPECT_EQ(c & ~(lock | mod2 | mod3), 0u);
    EXPECT_TRUE(std::count(combos.begin(), combos.end(), lock | mod2 | mod3));

    // No Scroll Lock modifier: four grabs.
    EXPECT_EQ(platform::lock_combinations(lock | mod2),
              (std::vector<unsigned>{0u, lock, mod2, lock | mod2}));
    EXPECT_EQ(platform::lock_combinations(0), std::vector<unsigned>{0u});
}

// The grab is made from the one key-combination model, not from masks of
// its own.
TEST(ShortcutGrab, TranslatesTheKeyCombinationModel) {
    using namespace tray;
    const struct {
        KeyCombination combination;
        std::optional<platform::X11KeyGrab> grab;
    } cases[] = {
        {quick_add_combination(), platform::X11KeyGrab{ControlMask | ShiftMask, XK_space}},
        {{{kAlt, kSuper}, "F5"}, platform::X11KeyGrab{Mod1Mask | Mod4Mask, XK_F5}},
        {{{kControl}, "plus"}, platform::X11KeyGrab{ControlMask, XK_plus}},
        {{{kShift}, "NoSuchKeyName"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::x11_key_grab(c.combination), c.grab) << key_combination_text(c.combination, KeyNames::Tray);
}

TEST(ShortcutGrab, GrabsEveryLockVariantAndReadsEventsWithoutLocks) {
    const unsigned mods = ControlMask | ShiftMask;
    // Caps Lock and Num Lock (Mod2) on this keyboard.
    const unsigned locks = LockMask | Mod2Mask;
    EXPECT_EQ(platform::x11_grab_masks(mods, locks),
              (std::vector<unsigned>{mods, mods | LockMask, mods | Mod2Mask, mods | LockMask | Mod2Mask}));
    // A lock that is also one of the combination's modifiers is no variant.
    EXPECT_EQ(platform::x11_grab_masks(mods, ShiftMask | Mod2Mask), (std::vector<unsigned>{mods, mods | Mod2Mask}));

    const struct {
        unsigned state;
        bool quick_add;
    } events[] = {
        {mods, true},
        {mods | LockMask, true},
        {mods | Mod2Mask | LockMask, true},
        {mods | Mod1Mask, false},
        {mods | Mod4Mask, false},
        {mods | Mod3Mask, false},  // not a lock here
        {ControlMask | Mod2Mask, false},
    };
    for (const auto& e : events)
        EXPECT_EQ(platform::x11_shortcut_of_state(e.state, locks) == tray::kQuickAddShortcut, e.quick_add) << e.state;
    const auto grab = platform::x11_key_grab(tray::quick_add_combination());
    ASSERT_TRUE(grab);
    for (unsigned mask : platform::x11_grab_masks(grab->modifiers, locks))
        EXPECT_EQ(platform::x11_shortcut_of_state(mask, locks), tray::kQuickAddShortcut) << mask;
}

}  // namespace
}  // namespace olvary
