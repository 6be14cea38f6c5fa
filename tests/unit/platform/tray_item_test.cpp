#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/assets.hpp"
#include "platform/linux/tray_item.hpp"

namespace olvary {
namespace {

TEST(TrayImage, AssetDecodesToOneColourWithTheShapeInAlpha) {
    // One mid-tone blue that panels cannot recolour, legible on dark and
    // light ones; the shape is in the alpha channel alone.
    auto png = embedded_asset("tray-icon.png");
    ASSERT_TRUE(png);
    auto image = platform::decode_tray_image(*png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 44);
    EXPECT_EQ(image->height, 44);
    ASSERT_EQ(image->argb.size(), 44u * 44u * 4u);
    std::set<int> alphas;
    for (std::size_t i = 0; i < image->argb.size(); i += 4) {
        alphas.insert(image->argb[i]);
        ASSERT_EQ(image->argb[i + 1], 0x47) << "pixel " << i / 4;
        ASSERT_EQ(image->argb[i + 2], 0x85) << "pixel " << i / 4;
        ASSERT_EQ(image->argb[i + 3], 0xD0) << "pixel " << i / 4;
    }
    // Transparent corners, an opaque stroke, anti-aliased edges between.
    EXPECT_EQ(image->argb[0], 0);
    EXPECT_TRUE(alphas.count(255));
    EXPECT_GT(alphas.size(), 3u);
}

// A 1x1 PNG whose only pixel is (r,g,b,a) = (0x11,0x22,0x33,0x44): the
// bytes must come out in the order A R G B.
TEST(TrayImage, ChannelOrderIsArgb) {
    static const unsigned char kPixel[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
        0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x10, 0x54, 0x32, 0x76,
        0x01, 0x00, 0x01, 0x59, 0x00, 0xab, 0xcc, 0x74, 0x37, 0xbb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    auto image = platform::decode_tray_image(
        std::string_view(reinterpret_cast<const char*>(kPixel), sizeof kPixel));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33}));
}

TEST(TrayImage, BrokenDataIsAnError) {
    auto png = embedded_asset("tray-icon.png");
    ASSERT_TRUE(png);
    const std::string whole(*png);
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x5A;  // inside the image data
    const std::string cases[] = {
        flipped,
        whole + "trailing",
        "",
        "not a png at all",
        whole.substr(0, whole.size() / 2),  // cut short
        "GIF89a" + whole.substr(6),
    };
    for (const auto& data : cases) {
        auto image = platform::decode_tray_image(data);
        ASSERT_FALSE(image) << "size " << data.size();
        EXPECT_EQ(image.error().rfind("couldn't decode the tray image", 0), 0u) << image.error();
    }
}

}  // namespace
}  // namespace olvary
