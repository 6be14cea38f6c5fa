// The page's dark preference from the portal's and GNOME's settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "window/color_scheme.hpp"

namespace olvary::window {
namespace {

TEST(PrefersDark, ThePortalDecidesAndGnomesKeyFillsIn) {
    using P = std::optional<std::uint32_t>;
    using G = std::optional<std::string>;
    using R = std::optional<bool>;
    struct Case {
        P portal;
        G gnome;
        R expected;
    };
    const Case cases[] = {
        // The portal alone.
        {1u, {}, true},
        {2u, {}, false},
        {0u, {}, false},
        {7u, {}, false},
        // The portal's dark or light wins over GNOME's key.
        {1u, "prefer-light", true},
        {1u, "default", true},
        {2u, "prefer-dark", false},
        // No preference from the portal: GNOME's key.
        {0u, "prefer-dark", true},
        {0u, "prefer-light", false},
        {3u, "prefer-dark", true},
        // No portal.
        {{}, "prefer-dark", true},
        {{}, "prefer-light", false},
        {{}, "default", false},
        {{}, "", false},
        {{}, "Prefer-Dark", false},
        // Nobody knows.
        {{}, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefers_dark({c.portal, c.gnome}), c.expected)
            << (c.portal ? std::to_string(*c.portal) : "none") << " / " << c.gnome.value_or("none");
}

}  // namespace
}  // namespace olvary::window
