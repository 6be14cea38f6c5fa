/*
 * Checks that the scheme handler's desktop entry lets a launcher get the executable path back
 * exactly, by reading it through GLib's key-file parser and shell splitting. Paths with spaces,
 * quotes, shell characters, backslashes, percent signs, tabs or non-ASCII text must each return as
 * the first word, followed by an untouched %u.
 */
#include "platform/linux/scheme_registration.hpp"

#include <glib.h>

#include <gtest/gtest.h>

namespace {

using olvary::linux_host::quote_exec_argument;
using olvary::linux_host::scheme_desktop_entry;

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
    // A missing Exec key or quoting the shell parser rejects leaves argv empty, so the caller's
    // comparison fails instead of crashing.
    if (exec && g_shell_parse_argv(exec, nullptr, &parts, nullptr)) {
        for (gchar** p = parts; *p; ++p) {
            std::string arg = *p;
            std::string out;
            for (std::size_t i = 0; i < arg.size(); ++i) {
                out.push_back(arg[i]);
                // Skipping the second '%' turns "100%%" into "100%"; a lone '%', as in "%u", is
                // kept.
                if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
            }
            argv.push_back(out);
        }
        g_strfreev(parts);
    }
    g_free(exec);
    return argv;
}

TEST(LinuxSchemeEntry, ExecBringsBackTheExecutablePathUnchanged) {
    for (const std::string path : {
             "/usr/bin/olvary",
             "/opt/My Apps/olvary",
             "/home/u/it's \"quoted\"/olvary",
             "/home/u/$HOME/`id`/olvary",
             "/home/u/back\\slash/olvary",
             "/home/u/100%/olvary",
             "/home/u/tab\there/olvary",
             "/home/u/ünïcode/olvary",
         }) {
        const auto argv = exec_as_launched(scheme_desktop_entry(path, "olvary"));
        EXPECT_EQ(argv, (std::vector<std::string>{path, "%u"})) << path;
    }
}

TEST(LinuxSchemeEntry, EntryDeclaresTheSchemeHandler) {
    EXPECT_EQ(scheme_desktop_entry("/usr/bin/olvary", "olvary"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=olvary\n"
              "Exec=\"/usr/bin/olvary\" %u\n"
              "MimeType=x-scheme-handler/olvary;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
    // The '$' gets a backslash for the shell and that backslash is doubled for the key file, so
    // the file holds \\$ and a launcher ends up with $.
    EXPECT_EQ(quote_exec_argument("/a b/$x"), "\"/a b/\\\\$x\"");
}

}  // namespace
