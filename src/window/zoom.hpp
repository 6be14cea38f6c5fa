// Page zoom steps for Ctrl+plus / Ctrl+minus / Ctrl+0.
#pragma once

#include <array>
#include <cmath>

namespace olvary::window {

// The zoom levels the keys step through, as in the common browsers.
inline constexpr std::array<double, 17> kZoomLevels = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
inline constexpr double kDefaultZoom = 1.0;
// Levels read back from a file may carry rounding noise.
inline constexpr double kZoomSlack = 1e-6;

// The next level above `current`; a level between two steps (a hand-edited
// settings file) moves to the neighbouring step. The last level stays.
inline double zoom_in(double current) {
    for (double level : kZoomLevels)
        if (level > current + kZoomSlack) return level;
    return kZoomLevels.back();
}

// The next level below `current`; the first level stays.
inline double zoom_out(double current) {
    for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
        if (*it < current - kZoomSlack) return *it;
    return kZoomLevels.front();
}

// True for a finite value within the first and last level.
inline bool is_valid_zoom(double level) {
    return std::isfinite(level) && level >= kZoomLevels.front() - kZoomSlack &&
           level <= kZoomLevels.back() + kZoomSlack;
}

}  // namespace olvary::window
