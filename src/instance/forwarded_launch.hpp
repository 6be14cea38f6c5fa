// What a later launch hands to the running copy, and the payload formats the
// two copies exchange. The NUL-separated form is the one sent; the older
// bar-separated form is still understood.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvary::instance {

struct ForwardedLaunch {
    std::string cwd;                // empty when it could not be read
    std::vector<std::string> args;  // program path first; empty strings kept
};

inline constexpr std::uint32_t kTagNulSeparated = 1543;
inline constexpr std::uint32_t kTagBarSeparated = 1542;

// `text` with every ill-formed UTF-8 sequence replaced by one U+FFFD
// (maximal subparts, as WHATWG's decoder does).
std::string to_valid_utf8(std::string_view text);

// The tag-1543 payload: cwd, then for every argument a NUL and the argument,
// no terminator. Text is made valid UTF-8 first.
std::string encode_forwarded_launch(const ForwardedLaunch& launch);

// Decodes a payload of tag 1543 or 1542; nothing for any other tag.
std::optional<ForwardedLaunch> decode_forwarded_launch(std::uint32_t tag, std::string_view payload);

}  // namespace olvary::instance
