// Brotli decompression of embedded assets, over libbrotlidec in external/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace olvary {

// The decompressed bytes, or nothing when `packed` is no complete stream.
std::optional<std::string> brotli_decode(std::string_view packed);

}  // namespace olvary
