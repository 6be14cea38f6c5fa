// The tray's StatusNotifierItem on the session bus: the item object, its
// well-known name, the registration with the StatusNotifierWatcher, and the
// item's image. Follows the session bus when it goes and comes back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace olvary::platform {

struct Tray;

// One image of an item's pixmap property: ARGB32, network byte order.
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// Decodes the PNG tray image.
std::expected<ArgbImage, std::string> decode_tray_image(std::string_view png);

// Exports the item and the record's dbusmenu on the session bus, now and on
// each new bus; the XEmbed icon shows while no watcher is there.
Status export_item(Tray& t);

}  // namespace olvary::platform
