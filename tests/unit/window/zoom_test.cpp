// Zoom steps of Ctrl+plus and Ctrl+minus.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "window/zoom.hpp"

namespace olvary::window {
namespace {

TEST(Zoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
    struct Case {
        double from, in, out;
    };
    const Case cases[] = {
        {1.0, 1.1, 0.9},
        {1.1, 1.25, 1.0},
        {0.9, 1.0, 0.8},
        {0.25, 0.33, 0.25},  // lowest level stays
        {5.0, 5.0, 4.0},     // highest level stays
        // Between two steps (a hand-edited file): to the neighbouring steps.
        {1.3, 1.5, 1.25},
        // Rounding noise from a file is the level itself.
        {1.25 + 1e-9, 1.5, 1.1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out) << c.from;
    }
}

TEST(Zoom, RepeatedStepsFromDefaultComeBackToDefault) {
    double level = kDefaultZoom;
    for (int i = 0; i < 3; ++i) level = zoom_in(level);
    EXPECT_DOUBLE_EQ(level, 1.5);
    for (int i = 0; i < 3; ++i) level = zoom_out(level);
    EXPECT_DOUBLE_EQ(level, kDefaultZoom);
}

TEST(Zoom, ValidLevelsAreFiniteAndWithinTheSteps) {
    EXPECT_TRUE(is_valid_zoom(1.0));
    EXPECT_TRUE(is_valid_zoom(0.25));
    EXPECT_TRUE(is_valid_zoom(5.0));
    EXPECT_TRUE(is_valid_zoom(1.3));
    EXPECT_FALSE(is_valid_zoom(0.0));
    EXPECT_FALSE(is_valid_zoom(-1.0));
    EXPECT_FALSE(is_valid_zoom(0.2));
    EXPECT_FALSE(is_valid_zoom(5.5));
    EXPECT_FALSE(is_valid_zoom(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(is_valid_zoom(std::numeric_limits<double>::infinity()));
}

}  // namespace
}  // namespace olvary::window
