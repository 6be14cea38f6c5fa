// Helpers for JSON text that comes from JavaScript: JSON.stringify writes an
// unpaired UTF-16 surrogate as a \uXXXX escape, which is no Unicode scalar
// value and which strict JSON parsers refuse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvary::text {

namespace detail {

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape starting at text[i] (the backslash), or -1.
inline long escaped_unit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int v = hex_value(text[k]);
        if (v < 0) return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

}  // namespace detail

// Replaces every \uXXXX escape of an unpaired surrogate inside the strings of
// a JSON text with \uFFFD, as a JavaScript runner would when it turns the
// text into a well-formed string. Paired escapes and all other text stay.
inline std::string repair_lone_surrogate_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        long unit = detail::escaped_unit(text, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            // Any other escape, copied whole so that "\\u" is not misread.
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (unit <= 0xDBFF) {
            long next = detail::escaped_unit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out.append("\\uFFFD");
        i += 6;
    }
    return out;
}

}  // namespace olvary::text
