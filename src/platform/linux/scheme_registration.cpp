#include "platform/linux/scheme_registration.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace olvary::linux_host {

namespace {

std::expected<std::string, std::string> own_executable() {
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return std::unexpected(std::string("cannot find the executable: ") + std::strerror(errno));
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string applications_directory() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') return std::string(data_home) + "/applications";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : g_get_home_dir()) + "/.local/share/applications";
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file in one step, so a reader never sees half an entry.
Status write_atomically(const std::string& directory, const std::string& path, const std::string& text) {
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
        return std::unexpected("cannot create " + directory + ": " + std::strerror(errno));
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return std::unexpected("cannot write in " + directory + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == text.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    const int saved = errno;
    close(fd);
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        const int error = ok ? errno : saved;
        unlink(temp.c_str());
        return std::unexpected("cannot write " + path + ": " + std::strerror(error));
    }
    return {};
}

bool is_default_handler(const std::string& content_type) {
    GAppInfo* current = g_app_info_get_default_for_type(content_type.c_str(), FALSE);
    if (!current) return false;
    const char* id = g_app_info_get_id(current);
    const bool ours = id && std::strcmp(id, kSchemeDesktopEntryId) == 0;
    g_object_unref(current);
    return ours;
}

}  // namespace

std::string quote_exec_argument(const std::string& path) {
    // Inside a quoted argument: ", `, $ and \ take a backslash.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // Then the value is a string of the key file: its own escapes, and a
    // literal "%" is "%%" in Exec.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        case '%': value += "%%"; break;
        default: value.push_back(c);
        }
    }
    return value;
}

std::string scheme_desktop_entry(const std::string& executable, const std::string& scheme) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=olvary\n"
           "Exec=" + quote_exec_argument(executable) + " %u\n"
           "MimeType=x-scheme-handler/" + scheme + ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

Status register_url_scheme(const std::string& scheme) {
    const auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    const std::string directory = applications_directory();
    const std::string path = directory + "/" + kSchemeDesktopEntryId;
    const std::string text = scheme_desktop_entry(*executable, scheme);
    // Unchanged entries are left alone: most starts write nothing.
    if (read_file(path) != text) {
        if (auto written = write_atomically(directory, path, text); !written) return written;
    }

    const std::string content_type = "x-scheme-handler/" + scheme;
    if (is_default_handler(content_type)) return {};
    GDesktopAppInfo* info = g_desktop_app_info_new(kSchemeDesktopEntryId);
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

}  // namespace olvary::linux_host
