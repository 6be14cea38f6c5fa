/*
 * Finds an embedded file by exact name with a linear scan, returns the first match's stored bytes
 * as they are, and gives nullopt when no name matches.
 */
#include "app/assets.hpp"

namespace olvary {

std::optional<std::string_view> embedded_asset(std::string_view name) {
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFile& f = kEmbeddedFiles[i];
        if (f.name == name) return std::string_view(reinterpret_cast<const char*>(f.data), f.size);
    }
    return std::nullopt;
}

}  // namespace olvary
