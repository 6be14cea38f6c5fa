#include "state/login_start_xdg.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvary::login::xdg {

namespace fs = std::filesystem;

namespace {

std::string describe(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

bool needs_quoting(std::string_view arg) {
    if (arg.empty()) return true;
    for (unsigned char c : arg) {
        if (c < 0x20) return true;
        if (std::string_view(" \"'\\><~|&;$*?#()`").find(static_cast<char>(c)) != std::string_view::npos) return true;
    }
    return false;
}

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
std::expected<std::map<std::string, std::string>, Error> parse_entry(const std::string& text) {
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

// Like `mkdir -p`, with new directories private to the user as the base
// directory rules ask.
std::expected<void, Error> make_directories(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto made = make_directories(dir.parent_path()); !made) return made;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(describe("cannot create", dir, errno));
    if (!fs::is_directory(dir, ec)) return std::unexpected(dir.string() + " is not a directory");
    return {};
}

std::expected<void, Error> replace_file(const fs::path& path, const std::string& content) {
    if (auto made = make_directories(path.parent_path()); !made) return made;
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(describe("cannot create a file beside", path, errno));
    auto fail = [&](const char* what) -> std::expected<void, Error> {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(describe(what, temp, err));
    };
    if (::fchmod(fd, 0644) != 0) return fail("cannot set the mode of");
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(describe("cannot write", temp, err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(describe("cannot replace", path, err));
    }
    return {};
}

}  // namespace

fs::path entry_path(const fs::path& config_dir, const LoginStartSettings& settings) {
    return config_dir / "autostart" / (settings.entry_name + ".desktop");
}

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

std::string entry_text(const LoginStartSettings& settings) {
    std::string exec = quote_exec_argument(settings.command);
    for (const auto& arg : settings.extra_args) exec += ' ' + quote_exec_argument(arg);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escape_string_value(settings.entry_name) + "\n"
           "Exec=" + escape_string_value(exec) + "\n" +
           (settings.icon.empty() ? "" : "Icon=" + escape_string_value(settings.icon) + "\n") +
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, Error> enable(const fs::path& config_dir, const LoginStartSettings& settings) {
    return replace_file(entry_path(config_dir, settings), entry_text(settings));
}

std::expected<void, Error> disable(const fs::path& config_dir, const LoginStartSettings& settings) {
    const fs::path path = entry_path(config_dir, settings);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return std::unexpected(describe("cannot remove", path, errno));
    return {};
}

std::expected<bool, Error> is_enabled(const fs::path& config_dir, const LoginStartSettings& settings) {
    const fs::path path = entry_path(config_dir, settings);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return std::unexpected(describe("cannot read", path, errno));
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(describe("cannot read", path, err));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto keys = parse_entry(text);
    if (!keys) return std::unexpected(path.string() + ": " + keys.error());
    if (is_true(*keys, "Hidden") || is_false(*keys, "X-GNOME-Autostart-enabled")) return false;
    return true;
}

std::expected<fs::path, Error> user_config_dir(const char* xdg_config_home, const char* home) {
    // Relative values of the variable are to be ignored.
    if (xdg_config_home && xdg_config_home[0] == '/') return fs::path(xdg_config_home);
    if (home && home[0] != '\0') return fs::path(home) / ".config";
    return std::unexpected(std::string("no home directory to keep the autostart entry in"));
}

std::expected<fs::path, Error> user_config_dir() {
    const char* home = std::getenv("HOME");
    std::string from_passwd;
    if (!home || home[0] == '\0') {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
            from_passwd = found->pw_dir;
            home = from_passwd.c_str();
        }
    }
    return user_config_dir(std::getenv("XDG_CONFIG_HOME"), home);
}

}  // namespace olvary::login::xdg
