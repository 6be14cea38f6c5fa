/*
 * Expands numbered placeholders in one left-to-right pass, copying each character unless it starts
 * a placeholder that has a value.
 */
#include "app/translate.hpp"

namespace olvary {

std::string fill(std::string_view pattern, const std::vector<std::string_view>& v) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        // "{n}" with one digit 1-9 and a value for it.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            // "{1}" gives index 0, so with two values "{3}" fails the check below and is copied
            // one character at a time.
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < v.size()) {
                out += v[n];
                i += 3;
                continue;
            }
        }
        out += pattern[i++];
    }
    return out;
}

}  // namespace olvary
