// The one PNG decoder of the Linux layer (window icon, tray image,
// configuration icon): the file's structure is checked here, then the
// gdk-pixbuf loader decodes it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/config.hpp"

namespace olvary::platform {

// Why the bytes are not one whole PNG file: signature, whole chunks with good
// check sums, IHDR first and IEND last with nothing after it. The loader
// draws what it has of a cut-short file without complaint.
std::optional<std::string> png_structure_fault(std::string_view png);

// A new reference to the decoded image, or why it could not be decoded (the
// structure fault or the loader's message; empty when it gave none).
std::expected<GdkPixbuf*, std::string> decode_png(std::string_view png);

// The image as 8-bit RGBA rows without padding (an opaque one gains alpha).
std::expected<RgbaImage, std::string> decode_png_rgba(std::string_view png);

}  // namespace olvary::platform
