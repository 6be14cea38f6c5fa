/*
 * Registers the program as handler for a URL scheme the XDG way. It first checks whether a
 * system-wide desktop entry already covers this executable and scheme. It then writes or updates
 * the user's own entry under the data folder's applications directory. Finally it asks GIO to make
 * that entry the default for x-scheme-handler/<scheme>.
 */
#include "platform/scheme_registration.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <vector>

#include "platform/files.hpp"
#include "state/scheme_registration_xdg.hpp"

namespace olvary::platform {

namespace {

std::vector<std::string> system_data_dirs() {
    std::vector<std::string> dirs;
    // GLib returns a null-terminated array; the strings are copied out.
    for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) dirs.emplace_back(*d);
    return dirs;
}

std::optional<std::string> find_in_path(const std::string& name) {
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return std::nullopt;
    std::string path = found;
    g_free(found);
    return path;
}

// Compares desktop entry ids. A type with no default handler gives false.
bool is_default_handler(const std::string& content_type, const std::string& entry_id) {
    GAppInfo* current = g_app_info_get_default_for_type(content_type.c_str(), FALSE);
    if (!current) return false;
    const char* id = g_app_info_get_id(current);
    const bool ours = id && id == entry_id;
    g_object_unref(current);
    return ours;
}

// GIO keeps the choice in the user's mimeapps.list.
Status make_default(const std::string& content_type) {
    const std::string entry_id = state::scheme_entry_id();
    // Already the default: nothing is written to mimeapps.list.
    if (is_default_handler(content_type, entry_id)) return {};
    GDesktopAppInfo* info = g_desktop_app_info_new(entry_id.c_str());
    // GIO looks the entry up by id in the applications folders, so it must be findable there.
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

Status register_url_scheme(const std::string& scheme) {
    const auto executable = platform::executable_path();
    if (!executable) return std::unexpected(executable.error());
    const auto data = platform::user_dir(platform::UserDir::Data);
    if (!data) return std::unexpected("no folder for the scheme entry: " + data.error());
    const bool installed =
        state::installed_scheme_entry(system_data_dirs(), executable->string(), scheme, find_in_path).has_value();
    // A failure to write the entry is returned as is, and the default is left untouched.
    if (auto updated = state::update_scheme_entry(*data / "applications", executable->string(), scheme, installed);
        !updated)
        return updated;
    return make_default("x-scheme-handler/" + scheme);
}

}  // namespace olvary::platform
