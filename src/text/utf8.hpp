// The one UTF-8 decoder and encoder: the URL parser, the launch payload
// codec, the UTF-16 conversions and the reading of OLVARY_URL use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvary::text {

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed;
// `consumed` gets the length of the maximal subpart that one U+FFFD replaces
// (the WHATWG decoder's rule).
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t i, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return 0;
        const unsigned char c = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return 0;
        consumed = k + 1;
    }
    return need + 1;
}

// The code point at text[i], advancing `i` past it; an ill-formed part gives
// U+FFFD and `i` moves past its maximal subpart.
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
    std::size_t consumed = 0;
    const std::size_t n = utf8_sequence_length(text, i, consumed);
    if (n == 0) {
        i += consumed;
        return 0xFFFD;
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    char32_t cp = n == 1 ? byte(0) : n == 2 ? byte(0) & 0x1F : n == 3 ? byte(0) & 0x0F : byte(0) & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
    i += n;
    return cp;
}

inline bool is_well_formed_utf8(std::string_view text) {
    for (std::size_t i = 0, consumed = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i, consumed);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Each ill-formed part becomes U+FFFD; well-formed text comes back unchanged.
inline std::string to_well_formed_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0, consumed = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i, consumed);
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append(kReplacementUtf8);
            i += consumed;
        }
    }
    return out;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace olvary::text
