#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/linux/shortcut_x11.hpp"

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

}  // namespace
}  // namespace olvary
