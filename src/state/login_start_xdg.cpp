#include "state/login_start_xdg.hpp"

#include <map>
#include <sstream>
#include <vector>

#include "platform/files.hpp"
#include "text/desktop_entry.hpp"

namespace olvary::state {

namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

bool valid_key(std::string_view key) {
    const auto bracket = key.find('[');
    std::string_view name = key.substr(0, bracket);
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    if (bracket == std::string_view::npos) return true;
    return key.size() > bracket + 2 && key.back() == ']' && key.find_first_of("[]", bracket + 1) == key.size() - 1;
}

// The keys of the [Desktop Entry] group, or why the text is no desktop entry.
std::expected<std::map<std::string, std::string>, std::string> parse_entry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::vector<std::string> groups;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string bare = trim(line);
        if (bare.empty() || bare.front() == '#') continue;
        if (bare.front() == '[') {
            if (bare.back() != ']' || bare.size() < 3) return std::unexpected("line " + std::to_string(number) + ": bad group header");
            std::string group = bare.substr(1, bare.size() - 2);
            if (groups.empty() && group != "Desktop Entry")
                return std::unexpected("the first group is not [Desktop Entry]");
            for (const auto& g : groups)
                if (g == group) return std::unexpected("group [" + group + "] appears twice");
            groups.push_back(std::move(group));
            continue;
        }
        const auto eq = line.find('=');
        if (groups.empty()) return std::unexpected("line " + std::to_string(number) + ": key outside of a group");
        if (eq == std::string::npos) return std::unexpected("line " + std::to_string(number) + ": not a key=value line");
        const std::string key = trim(std::string_view(line).substr(0, eq));
        if (!valid_key(key)) return std::unexpected("line " + std::to_string(number) + ": bad key name");
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos ? value.size() : value.find_first_not_of(" \t"));
        if (groups.size() == 1) keys[key] = std::move(value);
    }
    if (groups.empty()) return std::unexpected("no [Desktop Entry] group");
    return keys;
}

bool is_true(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it != keys.end() && (it->second == "true" || it->second == "1");
}
bool is_false(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it != keys.end() && (it->second == "false" || it->second == "0");
}

std::expected<void, std::string> write_entry_file(const fs::path& path, const std::string& content) {
    // New directories are private to the user, as the base directory rules ask.
    if (auto made = platform::make_directories(path.parent_path(), 0700); !made) return made;
    return platform::replace_file(path, content, 0644);
}

}  // namespace

fs::path xdg_entry_path(const fs::path& config_dir, const LoginStartSettings& settings) {
    return config_dir / "autostart" / (settings.entry_name + ".desktop");
}

std::string xdg_entry_text(const LoginStartSettings& settings) {
    std::string exec = text::quote_exec_argument(settings.command);
    for (const auto& arg : settings.extra_args) exec += ' ' + text::quote_exec_argument(arg);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + text::escape_string_value(settings.entry_name) + "\n"
           "Exec=" + text::escape_string_value(exec) + "\n" +
           (settings.icon.empty() ? "" : "Icon=" + text::escape_string_value(settings.icon) + "\n") +
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> enable_xdg_entry(const fs::path& config_dir, const LoginStartSettings& settings) {
    return write_entry_file(xdg_entry_path(config_dir, settings), xdg_entry_text(settings));
}

std::expected<void, std::string> disable_xdg_entry(const fs::path& config_dir, const LoginStartSettings& settings) {
    return platform::remove_file(xdg_entry_path(config_dir, settings));
}

std::expected<bool, std::string> xdg_entry_enabled(const fs::path& config_dir, const LoginStartSettings& settings) {
    const fs::path path = xdg_entry_path(config_dir, settings);
    auto read = platform::read_file(path);
    if (!read) return std::unexpected(read.error());
    if (!*read) return false;
    const std::string& text = **read;
    auto keys = parse_entry(text);
    if (!keys) return std::unexpected(path.string() + ": " + keys.error());
    if (is_true(*keys, "Hidden") || is_false(*keys, "X-GNOME-Autostart-enabled")) return false;
    return true;
}

std::expected<fs::path, std::string> user_config_dir() {
    auto dir = platform::user_dir(platform::UserDir::Config);
    if (!dir) return std::unexpected(std::string("no home directory to keep the autostart entry in"));
    return dir;
}

LoginEntry xdg_login_entry(std::function<std::expected<fs::path, std::string>()> config_dir) {
    // Each operation resolves the folder again: the environment may differ
    // between the start and a click on the tray item much later.
    auto in_folder = [config_dir = std::move(config_dir)](auto operation) {
        return [config_dir, operation](const LoginStartSettings& settings) {
            using Result = decltype(operation(fs::path(), settings));
            auto dir = config_dir();
            if (!dir) return Result(std::unexpected(dir.error()));
            return operation(*dir, settings);
        };
    };
    return {
        in_folder([](const fs::path& dir, const LoginStartSettings& s) { return xdg_entry_enabled(dir, s); }),
        in_folder([](const fs::path& dir, const LoginStartSettings& s) { return enable_xdg_entry(dir, s); }),
        in_folder([](const fs::path& dir, const LoginStartSettings& s) { return disable_xdg_entry(dir, s); }),
    };
}

}  // namespace olvary::state
