// Files compiled into the program from assets/ and icons/.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace olvary {

struct EmbeddedFile {
    std::string_view name;         // file name without folder
    const unsigned char* data;
    std::size_t size;
    bool brotli;                   // stored Brotli-compressed
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

// The stored bytes of a file, by file name ("page-bridge.js"); compressed
// files come back compressed.
std::optional<std::string_view> embedded_asset(std::string_view name);

}  // namespace olvary
