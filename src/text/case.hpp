// Case folding of names that the program compares without regard to case
// (key names, session types).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace olvary::text {

inline std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace olvary::text
