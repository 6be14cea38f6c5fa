// UTF-8 inside the program, UTF-16 at the Windows interfaces. Conversions
// never reject text: anything that cannot be converted becomes U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olvary::text {

// Ill-formed UTF-8 sequences each become one U+FFFD (maximal subparts, as
// the Unicode standard recommends and WHATWG's decoder does).
std::u16string utf8_to_utf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// True when every surrogate in `text` is part of a high-low pair.
bool is_valid_utf16(std::u16string_view text);

// Little-endian bytes of `text`, followed by one NUL unit when asked; this is
// how string values go into the registry (the byte count includes the NUL).
std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text, bool nul_terminated = true);

// The UTF-16 units of little-endian `bytes`; an odd trailing byte is ignored.
std::u16string utf16_from_le_bytes(std::span<const std::uint8_t> bytes);

}  // namespace olvary::text
