/*
 * Checks a PNG's chunk structure by hand, then decodes it with gdk-pixbuf. png_structure_fault
 * walks the chunks after the signature, checking each one's length and CRC, that IHDR comes first
 * and that IEND ends the file. decode_png runs that check first, so a truncated file is refused
 * rather than partly drawn, then hands the whole buffer to a PNG loader. decode_png_rgba builds on
 * decode_png and copies the pixels out as packed RGBA rows.
 */
#include "platform/linux/png.hpp"

#include <cstdint>

namespace olvary::platform {

namespace {

// The CRC-32 that PNG uses. `0u - (crc & 1u)` is all ones only when the low bit is set, so the
// polynomial is applied only then. Empty input gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Each byte passes through unsigned char so that one at 0x80 or above is not sign-extended. The
// caller ensures four bytes exist at `at`.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace

std::optional<std::string> png_structure_fault(std::string_view png) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // substr on input shorter than 8 bytes yields a shorter view, which fails the comparison
    // instead of throwing.
    if (png.substr(0, 8) != kSignature) return "not a PNG file";
    std::size_t at = 8;
    bool first = true;
    while (at < png.size()) {
        if (png.size() - at < 12) return "the file is cut short";
        const std::uint32_t length = be32(png, at);
        // A chunk is length, type, data and CRC, which is 12 + length bytes. Comparing against the
        // remaining space avoids overflowing at + 12 + length; with 20 bytes left, length can be
        // at most 8.
        if (length > png.size() - at - 12) return "the file is cut short";
        const std::string_view type = png.substr(at + 4, 4);
        // The CRC covers the type and the data, not the length field.
        if (crc32_of(png.substr(at + 4, 4 + length)) != be32(png, at + 8 + length))
            return "bad check sum in chunk " + std::string(type);
        if (first && type != "IHDR") return "the file does not start with IHDR";
        first = false;
        at += 12 + length;
        if (type == "IEND") return at == png.size() ? std::nullopt : std::optional<std::string>("data after IEND");
    }
    return "the file is cut short";
}

std::expected<GdkPixbuf*, std::string> decode_png(std::string_view png) {
    if (auto fault = png_structure_fault(png)) return std::unexpected(*fault);
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (!loader) {
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    // If write already failed, close gets no error pointer, so the write's message is not
    // overwritten. ok is true only when both steps succeed.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        g_object_unref(loader);
        return std::unexpected(message);
    }
    // The loader owns the pixbuf, so it needs its own reference before the loader is released.
    g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

std::expected<RgbaImage, std::string> decode_png_rgba(std::string_view png) {
    auto decoded = decode_png(png);
    if (!decoded) return std::unexpected(decoded.error());
    GdkPixbuf* pixbuf = *decoded;
    // Both branches leave `rgba` holding one reference of its own, so the decoded pixbuf can be
    // dropped either way.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                      : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
        if (rgba) g_object_unref(rgba);
        return std::unexpected(std::string("unsupported pixel format"));
    }
    RgbaImage image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    // Rows may be padded past width * 4 bytes. Copying width * 4 bytes per row drops that padding;
    // for width 3 that is 12 bytes even if the stride is 16.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        image.pixels.insert(image.pixels.end(), row, row + static_cast<std::ptrdiff_t>(image.width) * 4);
    }
    g_object_unref(rgba);
    return image;
}

}  // namespace olvary::platform
