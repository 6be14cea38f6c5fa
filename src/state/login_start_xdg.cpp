/*
 * Implements start at login as a per-user XDG autostart file. The entry's path and text are pure
 * functions of the settings. Enabling writes that text, disabling removes the file, and the
 * enabled query reads the file back through the desktop-entry parser. xdg_login_entry binds the
 * three to a function that yields the configuration folder, calls it afresh on every operation,
 * and packs them into a LoginEntry.
 */
#include "state/login_start_xdg.hpp"

#include "platform/files.hpp"
#include "text/desktop_entry.hpp"

namespace olvary::state {

namespace fs = std::filesystem;

namespace {

std::expected<void, std::string> write_entry_file(const fs::path& path, const std::string& content) {
    // New directories are private to the user, as the base directory rules ask.
    if (auto made = platform::make_directories(path.parent_path(), 0700); !made) return made;
    // The file gets mode 0644 whatever mode the directories were given.
    return platform::replace_file(path, content, 0644);
}

}  // namespace

fs::path xdg_entry_path(const fs::path& config_dir, const LoginStartSettings& settings) {
    // For the entry name "olvary" under /home/u/.config this gives
    // /home/u/.config/autostart/olvary.desktop.
    return config_dir / "autostart" / (settings.entry_name + ".desktop");
}

std::string xdg_entry_text(const LoginStartSettings& settings) {
    // Each argument is first quoted as an Exec argument, and then the whole line is escaped as a
    // string value. The Desktop Entry rules apply the two steps in that order.
    std::string exec = text::quote_exec_argument(settings.command);
    for (const auto& arg : settings.extra_args) exec += ' ' + text::quote_exec_argument(arg);
    // An empty icon leaves out the Icon key altogether rather than writing it with an empty value.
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
    // An absent text means there is no entry file, which reads as not enabled rather than as an
    // error.
    if (!*read) return false;
    const std::string& text = **read;
    auto entry = text::read_desktop_entry(text);
    if (!entry) return std::unexpected(path.string() + ": " + entry.error());
    // Either switch from the desktop's settings turns the entry off. A file that has neither key
    // counts as enabled.
    if (entry->is_true("Hidden") || entry->is_false("X-GNOME-Autostart-enabled")) return false;
    return true;
}

std::expected<fs::path, std::string> user_config_dir() {
    auto dir = platform::user_dir(platform::UserDir::Config);
    // Any failure of the lookup becomes this one message, which says what the folder was needed
    // for.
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
    // The members are initialised by position, so this order must match LoginEntry's: is_enabled,
    // enable, disable.
    return {
        in_folder([](const fs::path& dir, const LoginStartSettings& s) { return xdg_entry_enabled(dir, s); }),
        in_folder([](const fs::path& dir, const LoginStartSettings& s) { return enable_xdg_entry(dir, s); }),
        in_folder([](const fs::path& dir, const LoginStartSettings& s) { return disable_xdg_entry(dir, s); }),
    };
}

}  // namespace olvary::state
