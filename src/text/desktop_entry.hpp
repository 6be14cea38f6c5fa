// Desktop Entry files: the one writer of Exec arguments and string values,
// and the one reader of the [Desktop Entry] group, for the autostart entry
// and the scheme entry alike.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace olvary::text {

// One Exec argument: kept as it is when it needs no quoting, otherwise in
// double quotes with " ` $ and backslash escaped; '%' doubled either way.
std::string quote_exec_argument(std::string_view arg);

// A value of type string as it is written in the file (\\ \n \t \r, and \s
// for a leading space).
std::string escape_string_value(std::string_view value);

// The keys of the [Desktop Entry] group with their values as written.
struct DesktopEntry {
    std::map<std::string, std::string, std::less<>> keys;

    bool has(std::string_view key) const { return keys.find(key) != keys.end(); }
    // The value with its escapes undone; empty when the key is missing.
    std::string string(std::string_view key) const;
    // A list value (";"-separated, "\;" inside an element).
    std::vector<std::string> strings(std::string_view key) const;
    // A boolean value: true for "true" or "1", false for "false" or "0";
    // `is_true` and `is_false` are both false for anything else.
    bool is_true(std::string_view key) const;
    bool is_false(std::string_view key) const;
};

// Reads the text as a desktop entry: [Desktop Entry] first, no group twice,
// every other line a comment, blank or key=value with a valid key. Keys of
// later groups are not kept. Otherwise says which line is wrong.
std::expected<DesktopEntry, std::string> read_desktop_entry(std::string_view text);

// A string value with \s \n \t \r \\ undone (any other escaped character
// stands for itself).
std::string unescape_string_value(std::string_view value);

// The arguments of an Exec value (escapes already undone): split at blanks,
// with double-quoted arguments (\" \` \$ \\ inside), and single quotes and
// backslashes outside them as a shell reads them. Field codes are left in.
// An empty command or an unclosed quote is an error.
std::expected<std::vector<std::string>, std::string> exec_arguments(std::string_view exec);

}  // namespace olvary::text
