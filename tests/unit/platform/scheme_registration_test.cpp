// The scheme entry as the desktop reads it back: GLib's key file and shell
// rules, which launchers on free desktops use.
#include "state/scheme_registration_xdg.hpp"

#include <glib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using olvary::state::scheme_entry_text;

// What a desktop reads back from the entry: the key file's string value,
// split by shell rules, then "%%" taken as a literal "%" (GLib's order).
std::vector<std::string> exec_as_launched(const std::string& entry) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    g_key_file_free(file);
    EXPECT_NE(exec, nullptr);
    std::vector<std::string> argv;
    gchar** parts = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &parts, nullptr)) {
        for (gchar** p = parts; *p; ++p) {
            std::string arg = *p;
            std::string out;
            for (std::size_t i = 0; i < arg.size(); ++i) {
                out.push_back(arg[i]);
                if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
            }
            argv.push_back(out);
        }
        g_strfreev(parts);
    }
    g_free(exec);
    return argv;
}

std::string exec_line(const std::string& entry) {
    const auto at = entry.find("\nExec=");
    if (at == std::string::npos) return {};
    return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

// Each path comes back unchanged through a desktop's unquoting; it is quoted
// only where a reserved character asks for it, so that a plain path is the
// first word of Exec as it stands (xdg-utils' generic mode runs that word).
TEST(LinuxSchemeEntry, ExecQuotesOnlyWhereRequiredAndBringsThePathBack) {
    struct Case {
        std::string path;
        std::string exec;  // as written in the file
    };
    const std::vector<Case> cases = {
        {"/usr/bin/olvary", "/usr/bin/olvary %u"},
        {"/home/u/build-1.2_x/olvary", "/home/u/build-1.2_x/olvary %u"},
        {"/home/u/\xC3\xBCn\xC3\xAF" "code/olvary", "/home/u/\xC3\xBCn\xC3\xAF" "code/olvary %u"},
        {"/opt/My Apps/olvary", "\"/opt/My Apps/olvary\" %u"},
        {"/home/u/it's \"quoted\"/olvary", "\"/home/u/it's \\\\\"quoted\\\\\"/olvary\" %u"},
        {"/home/u/$HOME/`id`/olvary", "\"/home/u/\\\\$HOME/\\\\`id\\\\`/olvary\" %u"},
        {"/home/u/back\\slash/olvary", "\"/home/u/back\\\\\\\\slash/olvary\" %u"},
        {"/home/u/100%/olvary", "/home/u/100%%/olvary %u"},
        {"/home/u/50% off/olvary", "\"/home/u/50%% off/olvary\" %u"},
        {"/home/u/tab\there/olvary", "\"/home/u/tab\\there/olvary\" %u"},
        {"/home/u/a;b&c|d>e<f~g*h?i#j(k)/olvary", "\"/home/u/a;b&c|d>e<f~g*h?i#j(k)/olvary\" %u"},
    };
    for (const auto& c : cases) {
        const std::string entry = scheme_entry_text(c.path, "olvary");
        EXPECT_EQ(exec_line(entry), c.exec) << c.path;
        EXPECT_EQ(exec_as_launched(entry), (std::vector<std::string>{c.path, "%u"})) << c.path;
    }
}

}  // namespace
