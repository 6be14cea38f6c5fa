/*
 * Tests the shortcut model behind quick add. It covers which reported events run it, how repeated
 * presses and releases are paired, how a KeyCombination is read from many spellings and written
 * for each consumer, and that the menu accelerator matches the grabbed shortcut. FakeWindow stands
 * in for the main window, and its recorded calls show whether quick add ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fake_window.hpp"
#include "tray/quick_add_shortcut.hpp"

namespace olvary::tray {
namespace {

// Only a Pressed event with exactly Control and Shift on Space runs quick add. A missing or extra
// modifier, another key, or a release does nothing.
TEST(ShortcutHandler, OnlyPressOfExactlyControlShiftSpace) {
    struct Case {
        Shortcut shortcut;
        ShortcutState state;
        bool runs;
    } cases[] = {
        {{kControl | kShift, Key::Space}, ShortcutState::Pressed, true},
        {{kControl | kShift, Key::Space}, ShortcutState::Released, false},
        {{kControl, Key::Space}, ShortcutState::Pressed, false},
        {{kShift, Key::Space}, ShortcutState::Pressed, false},
        {{kControl | kShift | kAlt, Key::Space}, ShortcutState::Pressed, false},
        {{kControl | kShift | kSuper, Key::Space}, ShortcutState::Pressed, false},
        {{kControl | kShift, Key::Other}, ShortcutState::Pressed, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FakeWindow window;
        handle_shortcut_event(cases[i].shortcut, cases[i].state, window.shower());
        // A run records two calls, one showing the window and one evaluating the hook script, so 2
        // means it ran and 0 means it did not.
        EXPECT_EQ(window.calls.size(), cases[i].runs ? 2u : 0u) << describe_shortcut(cases[i].shortcut) << " " << i;
    }
}

// What a key grab reports while the combination is held, released and
// pressed again; every backend's events go through this pairing.
TEST(ShortcutHandler, PairsReportedPressesAndReleases) {
    using S = ShortcutState;
    struct Case {
        const char* name;
        std::vector<S> reported;
        std::vector<S> delivered;
    };
    const std::vector<Case> cases = {
        {"auto-repeat presses while held are one press", {S::Pressed, S::Pressed, S::Pressed, S::Released},
         {S::Pressed, S::Released}},
        {"a release without a press is none", {S::Released, S::Released}, {}},
        {"the release after a press is delivered once", {S::Pressed, S::Released, S::Released},
         {S::Pressed, S::Released}},
        {"two presses are two", {S::Pressed, S::Released, S::Pressed, S::Released},
         {S::Pressed, S::Released, S::Pressed, S::Released}},
    };
    // A fresh HeldShortcut per case. pair_shortcut_event drops a press while the shortcut is
    // already held and a release while it is not.
    for (const Case& c : cases) {
        HeldShortcut state;
        std::vector<S> got;
        for (S s : c.reported)
            if (auto d = pair_shortcut_event(state, s)) got.push_back(*d);
        EXPECT_EQ(got, c.delivered) << c.name;
    }
}

TEST(ShortcutHandler, Describe) {
    // Modifiers are written as Control, Shift, Alt in that order, and the key as Space with a
    // capital S.
    EXPECT_EQ(describe_shortcut(kQuickAddShortcut), "Control+Shift+Space");
    EXPECT_EQ(describe_shortcut({kControl | kShift | kAlt, Key::Space}), "Control+Shift+Alt+Space");
}

// Every spelling of a combination reads into the one model, which writes it
// for each reader.
TEST(KeyCombination, ReadsEverySpellingAndWritesEachReadersNames) {
    // Parsing accepts +-separated and angle-bracket forms, any letter case, and spaces around
    // parts. It maps CmdOrCtrl and Primary to Control, Option and Mod1 to Alt, and Meta and Mod4
    // to Super. The key keeps its spelling, except that + becomes plus. A missing key, an unknown
    // modifier, an unclosed bracket or empty text gives nullopt.
    const struct {
        const char* text;
        std::optional<KeyCombination> combination;
    } cases[] = {
        {"CmdOrCtrl+Shift+Space", KeyCombination{{kControl, kShift}, "Space"}},
        {"CTRL+SHIFT+space", KeyCombination{{kControl, kShift}, "space"}},
        {"<Control><Shift>space", KeyCombination{{kControl, kShift}, "space"}},
        {" ctrl + shift + space ", KeyCombination{{kControl, kShift}, "space"}},
        {"<Primary>q", KeyCombination{{kControl}, "q"}},
        {"Option+Meta+K", KeyCombination{{kAlt, kSuper}, "K"}},
        {"Mod1+Mod4+F2", KeyCombination{{kAlt, kSuper}, "F2"}},
        {"Ctrl++", KeyCombination{{kControl}, "plus"}},
        {"Return", KeyCombination{{}, "Return"}},
        {"Ctrl+", std::nullopt},
        {"Hyper+Space", std::nullopt},
        {"Strg+Umschalt+Leertaste", std::nullopt},
        {"<Control", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_combination(c.text), c.combination) << '"' << c.text << '"';

    // Each KeyNames style has its own modifier names. Menu also capitalises a one-letter key, so
    // reading Menu text back gives the same modifiers with key X.
    const KeyCombination combination{{kControl, kAlt, kSuper, kShift}, "x"};
    EXPECT_EQ(key_combination_text(combination, KeyNames::Tray), "Control+Alt+Super+Shift+x");
    EXPECT_EQ(key_combination_text(combination, KeyNames::Portal), "CTRL+ALT+LOGO+SHIFT+x");
    EXPECT_EQ(key_combination_text(combination, KeyNames::Windows), "Ctrl+Alt+Win+Shift+x");
    EXPECT_EQ(key_combination_text(combination, KeyNames::Menu), "CmdOrCtrl+Alt+Super+Shift+X");
    EXPECT_EQ(parse_key_combination(key_combination_text(combination, KeyNames::Menu)),
              (KeyCombination{combination.modifiers, "X"}));
}

// The tray menu's accelerator and the shortcut the grabs take are the same
// combination.
TEST(KeyCombination, QuickAddIsControlShiftSpaceEverywhere) {
    // The combination's key is lowercase space, while the menu accelerator writes Space. Only the
    // modifiers are compared for equality; the key is checked on its own.
    EXPECT_EQ(quick_add_combination(), (KeyCombination{{kControl, kShift}, "space"}));
    const auto items = tray_menu(false);
    const auto add = std::find_if(items.begin(), items.end(), [](const MenuItem& i) { return i.id == "add"; });
    ASSERT_NE(add, items.end());
    auto menu = parse_key_combination(add->accelerator);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->modifiers, quick_add_combination().modifiers);
    // GTK and X11 find a key name in either letter case.
    EXPECT_EQ(menu->key, "Space");
    // OR-ing the modifier list must give kQuickAddShortcut's flag mask, and modifier_flags must
    // give the same mask. A modifier listed twice, as Alt below, counts once.
    unsigned flags = 0;
    for (Modifier m : quick_add_combination().modifiers) flags |= m;
    EXPECT_EQ(flags, kQuickAddShortcut.modifiers);
    EXPECT_EQ(modifier_flags(quick_add_combination()), kQuickAddShortcut.modifiers);
    EXPECT_EQ(modifier_flags({{kAlt, kSuper, kAlt}, "x"}), unsigned(kAlt | kSuper));
}

}  // namespace
}  // namespace olvary::tray
