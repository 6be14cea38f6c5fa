/*
 * Converts between the program's UTF-8 strings and UTF-16 units, and between UTF-16 units and
 * little-endian bytes. UTF-8 is decoded through next_code_point, which yields U+FFFD for each
 * ill-formed part and moves past it, and encoded back through append_utf8; this file only splits
 * and joins surrogate pairs. Neither conversion fails: anything that cannot be converted turns
 * into U+FFFD.
 */
#include "text/utf16.hpp"

#include "text/utf8.hpp"

namespace olvary::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Example: U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give the high unit
        // 0xD83D and its lower ten bits 0x200 give the low unit 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two units, three bytes give
    // one), so the byte count is enough room.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) append_utf16(out, next_code_point(text, i));
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            // Joins the pair: (0xD83D - 0xD800) << 10 is 0xF400, plus (0xDE00 - 0xDC00) and
            // 0x10000 gives 0x1F600; the ++i then skips the low unit.
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

bool is_valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_high(text[i])) {
            // A high unit at the end of the text, or followed by anything but a low unit, leaves a
            // surrogate unpaired.
            if (i + 1 >= text.size() || !is_low(text[i + 1])) return false;
            ++i;
        } else if (is_low(text[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text, bool nul_terminated) {
    std::vector<std::uint8_t> out;
    // Leaves room for the NUL unit even when it is not asked for.
    out.reserve((text.size() + 1) * 2);
    for (char16_t u : text) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (nul_terminated) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

std::u16string utf16_from_le_bytes(std::span<const std::uint8_t> bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

}  // namespace olvary::text
