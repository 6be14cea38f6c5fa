/*
 * Checks that accelerator text such as "CmdOrCtrl+Shift+Space" is split at '+' into dbusmenu's
 * names, with CmdOrCtrl becoming Control and Space becoming lower-case space.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/tray_dbusmenu.hpp"

namespace olvary {
namespace {

TEST(TrayMenuShortcut, AcceleratorTextToDbusmenuNames) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } good[] = {
        {"CmdOrCtrl+Shift+Space", {"Control", "Shift", "space"}},
        {"Ctrl+Alt+F5", {"Control", "Alt", "F5"}},
        {"Super+a", {"Super", "a"}},
        {"Return", {"Return"}},
    };
    for (const auto& c : good) {
        auto names = platform::dbusmenu_shortcut(c.text);
        ASSERT_TRUE(names) << c.text << ": " << names.error();
        EXPECT_EQ(*names, c.names) << c.text;
    }
    // Empty text, an unknown modifier or key, or a trailing '+' with no key must each be an error.
    for (const char* bad : {"", "Hyper+Space", "Control+NoSuchKey", "Control+Shift+"}) {
        EXPECT_FALSE(platform::dbusmenu_shortcut(bad)) << bad;
    }
}

}  // namespace
}  // namespace olvary
