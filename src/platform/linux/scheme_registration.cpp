#include "platform/linux/scheme_registration.hpp"

#include "platform/files.hpp"
#include "text/desktop_entry.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace olvary::platform {

namespace {

std::expected<std::string, std::string> applications_directory() {
    auto data = platform::user_dir(platform::UserDir::Data);
    if (!data) return std::unexpected("no folder for the scheme entry: " + data.error());
    return (*data / "applications").string();
}

// The file's text; nothing when it is missing or cannot be read.
std::optional<std::string> existing_text(const std::string& path) {
    return platform::read_file(path).value_or(std::nullopt);
}

// Replaces the file in one step, so a reader never sees half an entry.
Status write_atomically(const std::string& directory, const std::string& path, const std::string& text) {
    if (auto made = platform::make_directories(directory, 0700); !made) return made;
    return platform::replace_file(path, text, 0644);
}

bool is_default_handler(const std::string& content_type) {
    GAppInfo* current = g_app_info_get_default_for_type(content_type.c_str(), FALSE);
    if (!current) return false;
    const char* id = g_app_info_get_id(current);
    const bool ours = id && id == kSchemeDesktopEntryId;
    g_object_unref(current);
    return ours;
}

constexpr const char* kGroup = "Desktop Entry";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

KeyFile load_key_file(const std::string& text) {
    KeyFile file(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(file.get(), kGroup))
        file.reset();
    return file;
}

std::string string_value(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

bool declares_scheme(GKeyFile* file, const std::string& scheme) {
    gchar** types = g_key_file_get_string_list(file, kGroup, "MimeType", nullptr, nullptr);
    bool found = false;
    for (gchar** t = types; t && *t; ++t) found = found || ("x-scheme-handler/" + scheme) == *t;
    g_strfreev(types);
    return found;
}

// The program of the Exec line, unquoted as a launcher would.
std::optional<std::string> exec_program(GKeyFile* file) {
    const std::string exec = string_value(file, "Exec");
    gchar** argv = nullptr;
    if (exec.empty() || !g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
    std::string program = argv[0];
    g_strfreev(argv);
    return program;
}

std::optional<std::string> canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

}  // namespace

std::string scheme_desktop_entry(const std::string& executable, const std::string& scheme) {
    const std::string exec = text::quote_exec_argument(executable) + " %u";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(kProductName) + "\n"
           "Exec=" + text::escape_string_value(exec) + "\n"
           "MimeType=x-scheme-handler/" + scheme + ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

bool is_scheme_registration_entry(const std::string& text, const std::string& scheme) {
    KeyFile file = load_key_file(text);
    if (!file) return false;
    gsize count = 0;
    gchar** keys = g_key_file_get_keys(file.get(), kGroup, &count, nullptr);
    bool only_ours = keys != nullptr;
    for (gsize i = 0; keys && i < count; ++i) {
        static constexpr const char* kOurs[] = {"Type", "Name", "Exec", "MimeType", "NoDisplay", "Terminal"};
        bool known = false;
        for (const char* k : kOurs) known = known || std::strcmp(keys[i], k) == 0;
        only_ours = only_ours && known;
    }
    g_strfreev(keys);
    const std::string mime = string_value(file.get(), "MimeType");
    return only_ours && g_key_file_get_boolean(file.get(), kGroup, "NoDisplay", nullptr) &&
           (mime == "x-scheme-handler/" + scheme + ";" || mime == "x-scheme-handler/" + scheme);
}

std::optional<std::string> installed_scheme_entry(const std::vector<std::string>& system_data_dirs,
                                                  const std::string& executable, const std::string& scheme) {
    for (const auto& dir : system_data_dirs) {
        if (dir.empty() || dir.front() != '/') continue;
        const std::string path = dir + "/applications/" + kSchemeDesktopEntryId;
        auto text = existing_text(path);
        if (!text) continue;
        // The first entry found is the one desktops use; a later one is shadowed.
        KeyFile file = load_key_file(*text);
        if (!file || g_key_file_get_boolean(file.get(), kGroup, "Hidden", nullptr)) return std::nullopt;
        if (!declares_scheme(file.get(), scheme)) return std::nullopt;
        const auto program = exec_program(file.get());
        if (!program) return std::nullopt;
        std::vector<std::string> candidates;
        if (program->find('/') != std::string::npos) {
            candidates.push_back(*program);
        } else {
            candidates.push_back(std::filesystem::path(dir).parent_path() / "bin" / *program);
            if (gchar* found = g_find_program_in_path(program->c_str())) {
                candidates.emplace_back(found);
                g_free(found);
            }
        }
        const auto self = canonical(executable);
        for (const auto& candidate : candidates)
            if (self && canonical(candidate) == self) return path;
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

std::vector<std::string> system_data_dirs() {
    std::vector<std::string> dirs;
    for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) dirs.emplace_back(*d);
    return dirs;
}

Status make_default(const std::string& content_type) {
    if (is_default_handler(content_type)) return {};
    GDesktopAppInfo* info = g_desktop_app_info_new(kSchemeDesktopEntryId.c_str());
    if (!info) return std::unexpected(std::string("the desktop entry is not found by id"));
    GError* error = nullptr;
    const gboolean set = g_app_info_set_as_default_for_type(G_APP_INFO(info), content_type.c_str(), &error);
    g_object_unref(info);
    if (!set) {
        std::string message = error ? error->message : "cannot set the default handler";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

}  // namespace

// Run from a build tree: writes the entry (only when its text changed) and
// makes it the default for the scheme unless it already is. Run from an
// installed location: removes a per-user entry of the kind above left by an
// earlier run (it would hide the installed entry from menus) and makes the
// installed entry the default.
Status register_url_scheme(const std::string& scheme) {
    const auto exe_path = platform::executable_path();
    if (!exe_path) return std::unexpected(exe_path.error());
    const std::string executable = exe_path->string();
    const auto found_directory = applications_directory();
    if (!found_directory) return std::unexpected(found_directory.error());
    const std::string& directory = *found_directory;
    const std::string path = directory + "/" + kSchemeDesktopEntryId;
    const std::string content_type = "x-scheme-handler/" + scheme;

    if (installed_scheme_entry(system_data_dirs(), executable, scheme)) {
        // A per-user entry of the same name would shadow the installed one
        // and, being NoDisplay, take the program out of the menu. Only our own
        // kind of entry goes; one the user wrote stays.
        if (auto old = existing_text(path); old && is_scheme_registration_entry(*old, scheme)) {
            if (auto removed = platform::remove_file(path); !removed) return removed;
        }
        return make_default(content_type);
    }

    const std::string text = scheme_desktop_entry(executable, scheme);
    // Unchanged entries are left alone: most starts write nothing.
    if (existing_text(path) != text) {
        if (auto written = write_atomically(directory, path, text); !written) return written;
    }
    return make_default(content_type);
}

}  // namespace olvary::platform
