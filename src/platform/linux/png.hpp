// The one PNG decoder of the Linux layer (window icon, tray image,
// configuration icon).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace olvary::platform {

// A new reference to the decoded image, or why it could not be decoded (the
// loader's message; empty when it gave none).
std::expected<GdkPixbuf*, std::string> decode_png(std::string_view png);

}  // namespace olvary::platform
