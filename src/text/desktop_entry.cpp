/*
 * Reads and writes the text of desktop entry files. read_desktop_entry checks every line of a file
 * and keeps the raw values of the first group, [Desktop Entry]. The DesktopEntry accessors
 * unescape those values only when asked, and strings also splits lists. For Exec lines,
 * quote_exec_argument builds one argument and exec_arguments splits a command line back into its
 * argv. escape_string_value writes the escapes that unescape_string_value reads.
 */
#include "text/desktop_entry.hpp"

#include <algorithm>

namespace olvary::text {

namespace {

// An empty argument is quoted so that it still counts as an argument. Control characters and the
// listed shell characters also force quoting.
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
    // The decision covers the whole argument. Inside the quotes only '"', '`', '$' and '\\' get a
    // backslash, so a$b becomes "a\$b".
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
            // Only a leading space becomes \s, because the reader strips whitespace after '='. A
            // value of " a b" is written as "\sa b".
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace olvary::text

namespace olvary::text {

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool valid_key(std::string_view key) {
    const auto bracket = key.find('[');
    std::string_view name = key.substr(0, bracket);
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    if (bracket == std::string_view::npos) return true;
    // A locale suffix must be non-empty and end the key, with no other bracket. "Name[de]" is
    // valid: the first '[' or ']' after index 4 is at 7, which is size - 1. "Name[]" fails the
    // length test, and "Name[a]b]" fails because its first ']' is at 6, not 8.
    return key.size() > bracket + 2 && key.back() == ']' && key.find_first_of("[]", bracket + 1) == key.size() - 1;
}

// Any other escaped character stands for itself, so "\;" gives ';'.
char unescaped(char c) { return c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c; }

}  // namespace

std::expected<DesktopEntry, std::string> read_desktop_entry(std::string_view text) {
    DesktopEntry entry;
    std::vector<std::string> groups;
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        // Handles a last line with no newline: the npos from find is clamped to the text size.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        const std::string_view bare = trim(line);
        // Blank and comment lines are still counted, so error line numbers match the file.
        if (bare.empty() || bare.front() == '#') continue;
        if (bare.front() == '[') {
            // The size check rejects "[]", which would name an empty group.
            if (bare.back() != ']' || bare.size() < 3) return std::unexpected(where + "bad group header");
            std::string group(bare.substr(1, bare.size() - 2));
            if (groups.empty() && group != "Desktop Entry")
                return std::unexpected(std::string("the first group is not [Desktop Entry]"));
            for (const auto& g : groups)
                if (g == group) return std::unexpected("group [" + group + "] appears twice");
            groups.push_back(std::move(group));
            continue;
        }
        if (groups.empty()) return std::unexpected(where + "key outside of a group");
        // The '=' is searched in the untrimmed line. Only the key is trimmed; the value keeps its
        // trailing whitespace.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return std::unexpected(where + "not a key=value line");
        const std::string_view key = trim(line.substr(0, eq));
        if (!valid_key(key)) return std::unexpected(where + "bad key name");
        std::string_view value = line.substr(eq + 1);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        // Keys of later groups are checked but not stored. A repeated key keeps its last value.
        if (groups.size() == 1) entry.keys[std::string(key)] = std::string(value);
    }
    if (groups.empty()) return std::unexpected(std::string("no [Desktop Entry] group"));
    return entry;
}

std::string unescape_string_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value is copied as is.
        if (value[i] == '\\' && i + 1 < value.size())
            out += unescaped(value[++i]);
        else
            out += value[i];
    }
    return out;
}

std::string DesktopEntry::string(std::string_view key) const {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : unescape_string_value(it->second);
}

std::vector<std::string> DesktopEntry::strings(std::string_view key) const {
    std::vector<std::string> list;
    auto it = keys.find(key);
    if (it == keys.end()) return list;
    const std::string& raw = it->second;
    std::string element;
    // Escapes are resolved while splitting, so "a\;b;c" gives ["a;b", "c"]. "a;;" gives ["a", ""].
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            element += unescaped(raw[++i]);  // "\;" is a ';' inside the element
        } else if (raw[i] == ';') {
            list.push_back(std::move(element));
            element.clear();
        } else {
            element += raw[i];
        }
    }
    // The closing ';' is optional.
    if (!element.empty()) list.push_back(std::move(element));
    return list;
}

bool DesktopEntry::is_true(std::string_view key) const {
    auto it = keys.find(key);
    // A missing key or any other value is neither true nor false, so is_true and is_false can both
    // return false.
    return it != keys.end() && (it->second == "true" || it->second == "1");
}

bool DesktopEntry::is_false(std::string_view key) const {
    auto it = keys.find(key);
    return it != keys.end() && (it->second == "false" || it->second == "0");
}

std::expected<std::vector<std::string>, std::string> exec_arguments(std::string_view exec) {
    std::vector<std::string> argv;
    std::string arg;
    bool in_arg = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Runs of whitespace count as one separator. in_arg still lets an argument written as ""
        // be pushed as empty.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_arg) argv.push_back(std::move(arg));
            arg.clear();
            in_arg = false;
            continue;
        }
        in_arg = true;
        if (c == '"') {
            for (++i;; ++i) {
                if (i >= exec.size()) return std::unexpected(std::string("unclosed double quote"));
                if (exec[i] == '"') break;
                // Inside double quotes a backslash escapes only these four characters. Any other
                // is kept, so "a\nb" keeps its backslash.
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                arg += exec[i];
            }
        } else if (c == '\'') {
            // Single quotes are taken literally, with no escapes.
            const auto close = exec.find('\'', i + 1);
            if (close == std::string_view::npos) return std::unexpected(std::string("unclosed single quote"));
            arg += exec.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '\\' && i + 1 < exec.size()) {
            arg += exec[++i];
        } else {
            arg += c;
        }
    }
    if (in_arg) argv.push_back(std::move(arg));
    // An empty or all-blank command line is refused.
    if (argv.empty()) return std::unexpected(std::string("no program"));
    return argv;
}

}  // namespace olvary::text
