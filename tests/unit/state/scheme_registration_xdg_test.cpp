#include "platform/linux/scheme_registration.hpp"

#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

namespace {

using olvary::platform::installed_scheme_entry;
using olvary::platform::is_scheme_registration_entry;
using olvary::platform::scheme_desktop_entry;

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
        const std::string entry = scheme_desktop_entry(c.path, "olvary");
        EXPECT_EQ(exec_line(entry), c.exec) << c.path;
        EXPECT_EQ(exec_as_launched(entry), (std::vector<std::string>{c.path, "%u"})) << c.path;
    }
}

TEST(LinuxSchemeEntry, EntryDeclaresTheSchemeHandler) {
    EXPECT_EQ(scheme_desktop_entry("/usr/bin/olvary", "olvary"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=olvary\n"
              "Exec=/usr/bin/olvary %u\n"
              "MimeType=x-scheme-handler/olvary;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
}

// What counts as a per-user registration entry that an installed copy may
// remove: ours, from this version or an earlier one; never an entry the user
// wrote or a full application entry.
TEST(LinuxSchemeEntry, RecognisesOnlyRegistrationEntries) {
    const std::string old_quoted =
        "[Desktop Entry]\nType=Application\nName=olvary\nExec=\"/home/u/build/olvary\" %u\n"
        "MimeType=x-scheme-handler/olvary;\nNoDisplay=true\nTerminal=false\n";
    const std::vector<std::pair<std::string, bool>> cases = {
        {scheme_desktop_entry("/home/u/build/olvary", "olvary"), true},
        {scheme_desktop_entry("/opt/My Apps/olvary", "olvary"), true},
        {old_quoted, true},
        {scheme_desktop_entry("/home/u/build/olvary", "other"), false},
        {"[Desktop Entry]\nType=Application\nName=olvary\nExec=olvary %u\nMimeType=x-scheme-handler/olvary;\n"
         "Terminal=false\n", false},
        {"[Desktop Entry]\nType=Application\nName=olvary\nExec=olvary %u\nIcon=com.olvary.desktop\n"
         "MimeType=x-scheme-handler/olvary;\nNoDisplay=true\n", false},
        {"[Desktop Entry]\nType=Application\nName=olvary\nExec=olvary %u\n"
         "MimeType=x-scheme-handler/olvary;text/plain;\nNoDisplay=true\n", false},
        {"[Desktop Entry]\nType=Application\nName=olvary\nExec=olvary %u\n"
         "MimeType=x-scheme-handler/olvary;\nNoDisplay=false\n", false},
        {"not a desktop entry", false},
        {"", false},
    };
    for (const auto& [text, ours] : cases) EXPECT_EQ(is_scheme_registration_entry(text, "olvary"), ours) << text;
}

// A pretend installation in a temporary directory: <root>/usr/bin/olvary and
// <root>/usr/share/applications/com.olvary.desktop.desktop.
class InstalledEntry : public testing::Test {
protected:
    std::filesystem::path root;
    std::string data_dir, program;

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "olvary-installed-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        data_dir = (root / "usr/share").string();
        program = (root / "usr/bin/olvary").string();
        std::filesystem::create_directories(root / "usr/bin");
        std::filesystem::create_directories(root / "usr/share/applications");
        std::filesystem::create_directories(root / "build");
        write(program, "#!/bin/sh\n");
        write((root / "build/olvary").string(), "#!/bin/sh\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    void install_entry(const std::string& dir, const std::string& exec, const std::string& extra = "",
                       const std::string& mime = "x-scheme-handler/olvary;") {
        std::filesystem::create_directories(dir + "/applications");
        write(dir + "/applications/com.olvary.desktop.desktop",
              "[Desktop Entry]\nType=Application\nName=olvary\nExec=" + exec + "\nIcon=com.olvary.desktop\n"
              "MimeType=" + mime + "\n" + extra);
    }
    std::optional<std::string> found(const std::string& executable, std::vector<std::string> dirs = {}) {
        if (dirs.empty()) dirs = {data_dir};
        return installed_scheme_entry(dirs, executable, "olvary");
    }
};

TEST_F(InstalledEntry, CoversTheProgramItStarts) {
    const std::string entry = data_dir + "/applications/com.olvary.desktop.desktop";
    // A bare program name is the one beside the data directory.
    install_entry(data_dir, "olvary %u");
    EXPECT_EQ(found(program), entry);
    // The same file reached through a symbolic link, or named by an absolute Exec.
    std::filesystem::create_symlink(program, root / "link");
    EXPECT_EQ(found((root / "link").string()), entry);
    install_entry(data_dir, "\"" + program + "\" %u");
    EXPECT_EQ(found(program), entry);
    // A build tree is no installed location: it registers itself.
    EXPECT_EQ(found((root / "build/olvary").string()), std::nullopt);
}

TEST_F(InstalledEntry, DoesNotCoverWhatItWouldNotHandle) {
    struct Case {
        const char* name;
        std::string exec, extra, mime;
    };
    const std::vector<Case> cases = {
        {"OtherScheme", "olvary %u", "", "x-scheme-handler/other;"},
        {"NoMimeType", "olvary %u", "", ""},
        {"HiddenMeansDeleted", "olvary %u", "Hidden=true\n", "x-scheme-handler/olvary;"},
        {"OtherProgram", "/usr/bin/true %u", "", "x-scheme-handler/olvary;"},
        {"MissingProgram", "olvary-missing %u", "", "x-scheme-handler/olvary;"},
        {"UnparsableExec", "\"olvary %u", "", "x-scheme-handler/olvary;"},
        {"NotAnEntry", "olvary %u", "[broken\n", "x-scheme-handler/olvary;"},
    };
    for (const auto& c : cases) {
        install_entry(data_dir, c.exec, c.extra, c.mime);
        EXPECT_EQ(found(program), std::nullopt) << c.name;
    }
    std::filesystem::remove(data_dir + "/applications/com.olvary.desktop.desktop");
    EXPECT_EQ(found(program), std::nullopt) << "no entry";
}

TEST_F(InstalledEntry, TheFirstEntryInDataDirectoryOrderDecides) {
    install_entry(data_dir, "olvary %u");
    const std::string earlier = (root / "local/share").string();
    // An entry earlier in the search order shadows the installed one.
    install_entry(earlier, "/usr/bin/true %u");
    EXPECT_EQ(found(program, {earlier, data_dir}), std::nullopt);
    // Directories without the entry, and relative ones, are passed over.
    EXPECT_EQ(found(program, {(root / "none").string(), "relative/share", data_dir}),
              data_dir + "/applications/com.olvary.desktop.desktop");
}

}  // namespace
