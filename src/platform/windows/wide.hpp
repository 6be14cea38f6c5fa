// UTF-8 inside the program, UTF-16 at the Win32 interfaces; wchar_t is a
// UTF-16 unit with MinGW and MSVC alike.
#pragma once

#include <string>
#include <string_view>

#include "text/utf16.hpp"

namespace olvary::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring wide(std::string_view text) {
    const std::u16string units = olvary::text::utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view text) {
    return olvary::text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's message for a Win32 error code, without the line end it
// comes with; the bare code when the system has no text for it.
std::string error_text(unsigned long code);

}  // namespace olvary::platform
