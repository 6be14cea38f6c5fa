// The one PNG decoder: whole files only, and RGBA rows whatever the file's
// colour type (the window icon and the tray image both rely on it).
#include "platform/linux/png.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvary {
namespace {

// 1x1, colour type 2 (RGB, no alpha), the pixel (0x11, 0x22, 0x33).
const unsigned char kOpaquePixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x54, 0x32, 0x06, 0x00, 0x00, 0xae, 0x00, 0x67, 0x15,
    0x1e, 0xa1, 0x5f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string opaque_pixel() { return std::string(reinterpret_cast<const char*>(kOpaquePixel), sizeof kOpaquePixel); }

TEST(Png, OpaqueImageGainsFullAlpha) {
    auto image = platform::decode_png_rgba(opaque_pixel());
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 1);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0xFF}));
}

TEST(Png, StructureFaultsAreNamed) {
    const std::string whole = opaque_pixel();
    std::string bad_crc = whole;
    bad_crc[30] ^= 0x01;  // inside IHDR's check sum
    const std::string iend = whole.substr(whole.size() - 12);
    const std::string no_ihdr = whole.substr(0, 8) + whole.substr(33);  // IDAT first
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not a PNG file"},
        {"GIF89a" + whole.substr(6), "not a PNG file"},
        {whole.substr(0, 8), "the file is cut short"},
        {whole.substr(0, whole.size() - 1), "the file is cut short"},
        {whole.substr(0, whole.size() - 12), "the file is cut short"},
        {bad_crc, "bad check sum in chunk IHDR"},
        {no_ihdr, "the file does not start with IHDR"},
        {whole + iend, "data after IEND"},
    };
    EXPECT_EQ(platform::png_structure_fault(whole), std::nullopt);
    for (const auto& [data, fault] : cases) {
        EXPECT_EQ(platform::png_structure_fault(data), fault) << fault;
        auto decoded = platform::decode_png_rgba(data);
        ASSERT_FALSE(decoded) << fault;
        EXPECT_EQ(decoded.error(), fault);
    }
}

}  // namespace
}  // namespace olvary
