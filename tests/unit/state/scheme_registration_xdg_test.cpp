/*
 * Covers the per-user URL-scheme handler entry from several sides. The tests check the text the
 * entry is written with, which texts count as a registration entry that may be removed, and how an
 * installed entry covering the running program is found across data directories using a
 * PATH-lookup callback. They also check how scheme_entry_step turns an installed flag and the text
 * already on disk into Write, Leave or Remove, and how update_scheme_entry carries that step out
 * on a real applications folder. The InstalledEntry fixture builds a small installation tree in a
 * temporary directory so every lookup works on real files.
 */
#include "state/scheme_registration_xdg.hpp"

#include <stdlib.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace olvary::state;

TEST(XdgSchemeEntry, EntryDeclaresTheSchemeHandler) {
    // %u asks the launcher to pass the URL as one argument, and NoDisplay=true keeps the entry out
    // of menus. The MimeType list ends with a semicolon, as desktop-entry lists do.
    EXPECT_EQ(scheme_entry_text("/usr/bin/olvary", "olvary"),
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
TEST(XdgSchemeEntry, RecognisesOnlyRegistrationEntries) {
    // The Exec path is quoted even though it has no space, unlike what scheme_entry_text gives for
    // such a path. The case shows that recognition does not depend on the exact quoting of Exec.
    const std::string old_quoted =
        "[Desktop Entry]\nType=Application\nName=olvary\nExec=\"/home/u/build/olvary\" %u\n"
        "MimeType=x-scheme-handler/olvary;\nNoDisplay=true\nTerminal=false\n";
    // Each pair is a text and whether it may be removed. The false cases differ from a
    // registration entry in one way each: another scheme, no NoDisplay line, an Icon line, a
    // second MIME type, NoDisplay=false, not an entry at all, or empty.
    const std::vector<std::pair<std::string, bool>> cases = {
        {scheme_entry_text("/home/u/build/olvary", "olvary"), true},
        {scheme_entry_text("/opt/My Apps/olvary", "olvary"), true},
        {old_quoted, true},
        {scheme_entry_text("/home/u/build/olvary", "other"), false},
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
    // The text is printed on failure, because the case name is not stored.
    for (const auto& [text, ours] : cases) EXPECT_EQ(is_scheme_registration_entry(text, "olvary"), ours) << text;
}

// A pretend installation in a temporary directory: <root>/usr/bin/olvary and
// <root>/usr/share/applications/com.olvary.desktop.desktop.
class InstalledEntry : public testing::Test {
protected:
    // root is the temporary tree. data_dir is root/usr/share, and program is root/usr/bin/olvary,
    // the only file made executable.
    std::filesystem::path root;
    std::string data_dir, program;
    // The one bare name the PATH lookup finds (as the program).
    std::string in_path = "olvary-in-path";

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
        // owner_all gives the owner read, write and execute on program only, so root/build/olvary
        // stays a plain file.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    // Each call writes the same file, com.olvary.desktop.desktop under <dir>/applications, so it
    // replaces the entry of the previous case. Icon is always present, so these are full
    // application entries, not registration entries.
    void install_entry(const std::string& dir, const std::string& exec, const std::string& extra = "",
                       const std::string& mime = "x-scheme-handler/olvary;") {
        std::filesystem::create_directories(dir + "/applications");
        write(dir + "/applications/com.olvary.desktop.desktop",
              "[Desktop Entry]\nType=Application\nName=olvary\nExec=" + exec + "\nIcon=com.olvary.desktop\n"
              "MimeType=" + mime + "\n" + extra);
    }
    // With no directories given, only data_dir is searched. The lookup callback resolves only
    // in_path, to program, and gives nullopt for any other name.
    std::optional<std::string> found(const std::string& executable, std::vector<std::string> dirs = {}) {
        if (dirs.empty()) dirs = {data_dir};
        return installed_scheme_entry(dirs, executable, "olvary", [this](const std::string& name) {
            return name == in_path ? std::optional<std::string>(program) : std::nullopt;
        });
    }
};

// Each install_entry overwrites the entry before the next check, so every expectation tests one
// Exec form against the same file.
TEST_F(InstalledEntry, CoversTheProgramItStarts) {
    const std::string entry = data_dir + "/applications/com.olvary.desktop.desktop";
    // A bare program name is the one beside the data directory.
    install_entry(data_dir, "olvary %u");
    // The bare name olvary resolves to root/usr/bin/olvary, the bin directory next to
    // root/usr/share.
    EXPECT_EQ(found(program), entry);
    // The same file reached through a symbolic link, or named by an absolute Exec.
    std::filesystem::create_symlink(program, root / "link");
    // The link resolves to program, so the entry still covers the program started through it.
    EXPECT_EQ(found((root / "link").string()), entry);
    install_entry(data_dir, "\"" + program + "\" %u");
    EXPECT_EQ(found(program), entry);
    // A bare name that is not beside the data directory, found in PATH.
    install_entry(data_dir, "olvary-in-path %u");
    // olvary-in-path is not in root/usr/bin, so only the callback can resolve it to program.
    EXPECT_EQ(found(program), entry);
    // A build tree is no installed location: it registers itself.
    EXPECT_EQ(found((root / "build/olvary").string()), std::nullopt);
}

// The loop reuses one file, so each case overwrites the previous one. Every case must give
// nullopt: no handler for the scheme, an entry marked Hidden, an Exec naming another or a missing
// program, an unterminated quote, or a malformed group line.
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
    // After removal there is no file in data_dir, which is also no covering entry.
    std::filesystem::remove(data_dir + "/applications/com.olvary.desktop.desktop");
    EXPECT_EQ(found(program), std::nullopt) << "no entry";
}

// The shadowing entry's Exec runs /usr/bin/true, so it does not cover program. The nullopt result
// shows the search stops at the first directory holding the file and does not fall through to
// data_dir.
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

// The per-user entry at each start, over what the folder holds.
TEST(XdgSchemeEntry, StepFollowsTheInstallationAndTheEntryFound) {
    // ours is the text written for the current build path, and stale is the same kind of entry for
    // a different path. users lacks NoDisplay, so it is not a registration entry.
    const std::string ours = scheme_entry_text("/home/u/build/olvary", "olvary");
    const std::string stale = scheme_entry_text("/home/u/old-build/olvary", "olvary");
    const std::string users =
        "[Desktop Entry]\nType=Application\nName=My olvary\nExec=olvary --flag %u\nMimeType=x-scheme-handler/olvary;\n";
    struct Case {
        const char* name;
        bool installed;
        std::optional<std::string> existing;
        SchemeEntryStep step;
    };
    // When not installed, only an existing text equal to ours is left; anything else, even the
    // user's own or a broken one, is rewritten. When installed, only an existing registration
    // entry of this scheme is removed, and nothing is written.
    const std::vector<Case> cases = {
        {"NoEntryYet", false, std::nullopt, SchemeEntryStep::Write},
        {"CurrentEntry", false, ours, SchemeEntryStep::Leave},
        {"StaleEntry", false, stale, SchemeEntryStep::Write},
        {"UsersEntryIsReplacedFromABuildTree", false, users, SchemeEntryStep::Write},
        {"BrokenEntry", false, std::string("[Desktop Entry\nExec="), SchemeEntryStep::Write},
        {"InstalledNoEntry", true, std::nullopt, SchemeEntryStep::Leave},
        {"InstalledOursGoes", true, ours, SchemeEntryStep::Remove},
        {"InstalledStaleOfOursGoes", true, stale, SchemeEntryStep::Remove},
        {"InstalledUsersStays", true, users, SchemeEntryStep::Leave},
        {"InstalledBrokenStays", true, std::string("[Desktop Entry\nExec="), SchemeEntryStep::Leave},
    };
    // ours is passed as the wanted text, which is how CurrentEntry compares equal and StaleEntry
    // does not.
    for (const auto& c : cases)
        EXPECT_EQ(scheme_entry_step(c.installed, c.existing, ours, "olvary"), c.step) << c.name;
}

// The step carried out on real files.
TEST(XdgSchemeEntry, UpdateWritesOnlyWhenNeededAndRemovesOnlyOurs) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "olvary-apps-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // share/applications does not exist yet under the new directory, so the first update must
    // create it.
    const std::filesystem::path apps = std::filesystem::path(tmpl) / "share/applications";
    const std::filesystem::path file = apps / "com.olvary.desktop.desktop";
    auto text = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // No folder yet: made, and the entry written.
    ASSERT_TRUE(update_scheme_entry(apps, "/home/u/build/olvary", "olvary", false));
    EXPECT_EQ(text(), scheme_entry_text("/home/u/build/olvary", "olvary"));
    // The same entry again: the file is not touched.
    const auto written = std::filesystem::last_write_time(file);
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    ASSERT_TRUE(update_scheme_entry(apps, "/home/u/build/olvary", "olvary", false));
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
    // An installed copy takes ours away...
    ASSERT_TRUE(update_scheme_entry(apps, "/usr/bin/olvary", "olvary", true));
    EXPECT_FALSE(std::filesystem::exists(file));
    // ...but keeps one the user wrote.
    const std::string users = "[Desktop Entry]\nType=Application\nName=Mine\nExec=olvary %u\n";
    // This text has no MimeType or NoDisplay, so it is not a registration entry and must survive
    // the installed update.
    std::ofstream(file) << users;
    ASSERT_TRUE(update_scheme_entry(apps, "/usr/bin/olvary", "olvary", true));
    EXPECT_EQ(text(), users);
    // The cleanup is reached only when every ASSERT above has passed.
    std::filesystem::remove_all(tmpl);
}

}  // namespace
