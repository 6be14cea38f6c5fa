#include "text/desktop_entry.hpp"

namespace olvary::text {

namespace {

bool needs_quoting(std::string_view arg) {
    if (arg.empty()) return true;
    for (unsigned char c : arg) {
        if (c < 0x20) return true;
        if (std::string_view(" \"'\\><~|&;$*?#()`").find(static_cast<char>(c)) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::string quote_exec_argument(std::string_view arg) {
    std::string quoted;
    const bool quote = needs_quoting(arg);
    if (quote) quoted += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';  // a literal '%', not a field code
    }
    if (quote) quoted += '"';
    return quoted;
}

std::string escape_string_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (const char c = value[i]) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace olvary::text
