// The Windows build stores every embedded file as it is (the build has no
// Brotli encoder), so nothing is ever decoded.
#include "app/brotli.hpp"

namespace olvary {

std::optional<std::string> brotli_decode(std::string_view) { return std::nullopt; }

}  // namespace olvary
