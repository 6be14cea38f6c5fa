// The monitors that the window-state store's off-screen rule tests against.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/windows/monitors.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

using state::SavedWindowGeometry;

// Exactly one monitor is expected, at the origin, with the size given by OLVARY_TEST_SCREEN in the
// form WIDTHxHEIGHT; sscanf must read both numbers.
TEST(Monitors, ListTheDisplayWithItsFullBounds) {
    auto monitors = list_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    // The test run's X screen, as the script started it.
    const char* screen = std::getenv("OLVARY_TEST_SCREEN");
    ASSERT_TRUE(screen) << "OLVARY_TEST_SCREEN (WIDTHxHEIGHT) is set by scripts/test-windows.sh";
    unsigned w = 0, h = 0;
    ASSERT_EQ(std::sscanf(screen, "%ux%u", &w, &h), 2);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_EQ(monitors[0].width, w);
    EXPECT_EQ(monitors[0].height, h);
}

TEST(Monitors, SavedPositionOffEveryMonitorIsNotApplied) {
    struct Case {
        std::int32_t x, y;
        bool applied;
    };
    // The last case has negative coordinates but keeps its position, so the window is not dropped
    // just for being partly off screen.
    for (const auto& c : std::vector<Case>{{100, 80, true}, {-5000, -5000, false}, {-700, -500, true}}) {
        SavedWindowGeometry saved{800, 600, c.x, c.y, 0, 0, false, true, true, false};
        // Positions are judged against the real monitor list, not a fixed rectangle.
        auto plan = state::plan_restore(saved, state::kStoreAspects, list_monitors());
        EXPECT_EQ(plan.position.has_value(), c.applied) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace olvary::platform
