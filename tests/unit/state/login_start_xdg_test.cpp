// The XDG autostart entry, in a temporary configuration directory.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/files.hpp"
#include "state/login_start_xdg.hpp"

namespace {

using namespace olvary;
using namespace olvary::state;
namespace fs = std::filesystem;
using Answer = std::expected<bool, std::string>;

// Opened in binary mode so line endings are compared byte for byte. A missing file gives an empty
// string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
    // Parent directories are made first, so a test can place a file where the code under test has
    // not yet created the autostart folder.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns what follows the first "Exec=" line, or an empty string when there is none.
std::string exec_line(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return {};
}

// How a launcher reads an Exec value back: undo the string escapes, then the
// field-code '%%', then split into arguments and undo the quoting.
std::vector<std::string> launcher_argv(const std::string& value) {
    // First pass: a backslash followed by s, n, t or r becomes space, newline, tab or carriage
    // return. Any other escaped character stands for itself, so a doubled backslash becomes one.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            unescaped += value[i];
        }
    }
    // Second pass: every % must be followed by another, and the second one is dropped. For example
    // "100%%u" becomes "100%u", and a lone % fails the test.
    std::string expanded;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        expanded += unescaped[i];
        if (unescaped[i] == '%') {
            EXPECT_TRUE(i + 1 < unescaped.size() && unescaped[i + 1] == '%') << "stray field code in " << value;
            ++i;
        }
    }
    // Third pass: split on spaces outside double quotes. A quote starts or continues an argument,
    // so "" alone gives an empty argument.
    std::vector<std::string> argv;
    std::string arg;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const char c = expanded[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < expanded.size() && std::string_view("\"`$\\").find(expanded[i + 1]) != std::string_view::npos) {
                arg += expanded[++i];
            } else {
                EXPECT_NE(c, '\\') << "unescaped backslash in a quoted argument of " << value;
                arg += c;
            }
        } else if (c == ' ') {
            if (in_arg) argv.push_back(arg);
            arg.clear();
            in_arg = false;
        } else if (c == '"') {
            quoted = in_arg = true;
        } else {
            // Outside quotes, shell-reserved characters must not appear, which forces the writer
            // to quote paths that hold them.
            EXPECT_EQ(std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c), std::string_view::npos)
                << "reserved character outside quotes in " << value;
            arg += c;
            in_arg = true;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote in " << value;
    if (in_arg) argv.push_back(arg);
    return argv;
}

class AutostartEntry : public ::testing::Test {
protected:
    fs::path dir;
    // The expected file shows these four values as Name, the Exec program, the Exec argument and
    // Icon. Parameterised tests change only command.
    LoginStartSettings settings{"olvary", "/opt/olvary/olvary", {"--hidden"}, "com.olvary.desktop"};

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "olvary-login-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // The entry lives in <dir>/autostart and is named olvary.desktop.
    fs::path file() const { return dir / "autostart" / "olvary.desktop"; }
    Answer enabled() { return xdg_entry_enabled(dir, settings); }
};

TEST_F(AutostartEntry, EnableQueryDisable) {
    EXPECT_EQ(enabled(), Answer(false));

    // On failure the call is repeated only to print its error.
    ASSERT_TRUE(enable_xdg_entry(dir, settings)) << enable_xdg_entry(dir, settings).error();
    EXPECT_EQ(read_file(file()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=olvary\n"
              "Exec=/opt/olvary/olvary --hidden\n"
              "Icon=com.olvary.desktop\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(enabled(), Answer(true));

    ASSERT_TRUE(disable_xdg_entry(dir, settings));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(enabled(), Answer(false));
    // Disabling is idempotent: a missing file, and even a missing configuration directory, count
    // as success.
    EXPECT_TRUE(disable_xdg_entry(dir, settings)) << "no entry is success";
    EXPECT_TRUE(disable_xdg_entry(dir / "nowhere", settings)) << "no directory either";
}

TEST_F(AutostartEntry, CreatesMissingDirectoriesPrivately) {
    const fs::path config = dir / "home" / ".config";
    ASSERT_TRUE(enable_xdg_entry(config, settings));
    EXPECT_TRUE(fs::is_regular_file(config / "autostart" / "olvary.desktop"));
    // Only the permission bits are compared, and only for the autostart folder the call created.
    struct stat st {};
    ASSERT_EQ(::stat((config / "autostart").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(xdg_entry_enabled(config, settings), Answer(true));
}

TEST_F(AutostartEntry, ReplacesTheFileLeavingNothingBeside) {
    // A file holding Hidden=true and another path must be replaced in full, not edited.
    write_file(file(), "[Desktop Entry]\nType=Application\nExec=/old/place --hidden\nHidden=true\n");
    ASSERT_TRUE(enable_xdg_entry(dir, settings));
    std::vector<std::string> names;
    // A listing of just the entry shows that no temporary file was left beside it.
    for (const auto& e : fs::directory_iterator(dir / "autostart")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"olvary.desktop"});
    EXPECT_EQ(exec_line(read_file(file())), "/opt/olvary/olvary --hidden");
}

struct ExecCase {
    const char* name;
    std::string command;
    std::string exec;  // as written in the file
};
// gtest prints a parameter with PrintTo, so failures show the case name instead of the raw bytes
// of the struct.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class ExecQuoting : public AutostartEntry, public ::testing::WithParamInterface<ExecCase> {};

// Each case checks the exact Exec text and that launcher_argv recovers the command and --hidden
// from it unchanged.
TEST_P(ExecQuoting, WrittenAndReadBack) {
    const auto& c = GetParam();
    settings.command = c.command;
    ASSERT_TRUE(enable_xdg_entry(dir, settings));
    const std::string exec = exec_line(read_file(file()));
    EXPECT_EQ(exec, c.exec);
    EXPECT_EQ(launcher_argv(exec), (std::vector<std::string>{c.command, "--hidden"}));
}

// A quote gains a backslash from quoting, and that backslash is doubled by the string escapes. For
// example a"b becomes a\\"b inside quotes. A % is doubled whether quoted or not, and a newline
// becomes \n inside quotes. Non-ASCII UTF-8 bytes are not reserved, so they stay unquoted.
INSTANTIATE_TEST_SUITE_P(
    , ExecQuoting,
    ::testing::Values(
        ExecCase{"Plain", "/usr/bin/olvary", "/usr/bin/olvary --hidden"},
        ExecCase{"Space", "/opt/my apps/olvary", "\"/opt/my apps/olvary\" --hidden"},
        ExecCase{"LeadingSpace", " /olvary", "\" /olvary\" --hidden"},
        ExecCase{"DoubleQuote", "/opt/a\"b/olvary", "\"/opt/a\\\\\"b/olvary\" --hidden"},
        ExecCase{"SingleQuote", "/opt/it's/olvary", "\"/opt/it's/olvary\" --hidden"},
        // Quoting doubles the backslash, the string escapes double it again.
        ExecCase{"Backslash", "/opt/a\\b/olvary", "\"/opt/a\\\\\\\\b/olvary\" --hidden"},
        ExecCase{"Dollar", "/opt/$HOME/olvary", "\"/opt/\\\\$HOME/olvary\" --hidden"},
        ExecCase{"Backtick", "/opt/`id`/olvary", "\"/opt/\\\\`id\\\\`/olvary\" --hidden"},
        ExecCase{"Percent", "/opt/100%u/olvary", "/opt/100%%u/olvary --hidden"},
        ExecCase{"PercentQuoted", "/opt/50% off/olvary", "\"/opt/50%% off/olvary\" --hidden"},
        ExecCase{"Newline", "/opt/a\nb/olvary", "\"/opt/a\\nb/olvary\" --hidden"},
        ExecCase{"Shell", "/opt/a;b&c|d>e<f~g*h?i#j(k)/olvary", "\"/opt/a;b&c|d>e<f~g*h?i#j(k)/olvary\" --hidden"},
        ExecCase{"NonAscii", "/home/zo\xC3\xAB/olvary", "/home/zo\xC3\xAB/olvary --hidden"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StateCase {
    const char* name;
    std::string text;
    bool enabled;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class SwitchedOff : public AutostartEntry, public ::testing::WithParamInterface<StateCase> {};

// Whatever state the existing file gives, enable must rewrite it to read as on.
TEST_P(SwitchedOff, ReadsAsOffAndEnableSwitchesOn) {
    const auto& c = GetParam();
    write_file(file(), c.text);
    EXPECT_EQ(enabled(), Answer(c.enabled));
    ASSERT_TRUE(enable_xdg_entry(dir, settings));
    EXPECT_EQ(enabled(), Answer(true));
}

// The usual head of the entry. Each case appends keys to it.
const std::string kHead = "[Desktop Entry]\nType=Application\nName=olvary\nExec=/opt/olvary/olvary --hidden\n";

// Hidden=true or X-GNOME-Autostart-enabled=false in the [Desktop Entry] group reads as off, and
// spaces around = still count. The same keys in another group, a localised Hidden[de] key or a
// different Exec path do not turn the entry off.
INSTANTIATE_TEST_SUITE_P(
    , SwitchedOff,
    ::testing::Values(
        StateCase{"Hidden", kHead + "Hidden=true\n", false},
        StateCase{"GnomeDisabled", kHead + "X-GNOME-Autostart-enabled=false\n", false},
        StateCase{"SpacesAroundEquals", kHead + "Hidden = true\n", false},
        StateCase{"HiddenBeforeTheRest", "# user edit\n\n[Desktop Entry]\nHidden=true\nType=Application\n", false},
        StateCase{"ExplicitlyOn", kHead + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        StateCase{"OtherPathStillCounts", "[Desktop Entry]\nType=Application\nExec=/elsewhere --hidden\n", true},
        StateCase{"OffOnlyInAnotherGroup", kHead + "[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
                  true},
        StateCase{"LocalisedKeyIsAnotherKey", kHead + "Hidden[de]=true\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each text fails to parse: empty, no group, a key before the group, the wrong first group, a line
// without =, a repeated group, or an invalid key name. The error must name the file, and enable
// must then replace it with a working entry.
TEST_F(AutostartEntry, NotADesktopEntryIsAnErrorAndEnableRepairsIt) {
    for (const std::string text : {"", "garbage\n", "Hidden=false\n[Desktop Entry]\n", "[Other]\nType=Application\n",
                                   "[Desktop Entry]\nType=Application\nno equals sign\n",
                                   "[Desktop Entry]\n[Desktop Entry]\n", "[Desktop Entry]\nbad key!=1\n"}) {
        SCOPED_TRACE(text);
        write_file(file(), text);
        auto result = enabled();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(file().string()), std::string::npos) << result.error();
        ASSERT_TRUE(enable_xdg_entry(dir, settings));
        EXPECT_EQ(enabled(), Answer(true));
    }
}

TEST_F(AutostartEntry, ADirectoryInTheWayIsReportedAndKept) {
    // A directory with content sits where the entry file goes. Each call must fail and must not
    // remove it.
    fs::create_directories(file() / "keep");
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(enable_xdg_entry(dir, settings));
    EXPECT_FALSE(disable_xdg_entry(dir, settings));
    EXPECT_TRUE(fs::is_directory(file() / "keep"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "autostart")) ++entries;
    // One entry, the blocking directory itself, shows that a failed enable left no temporary file.
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

// The variable is used only when it is an absolute path. Otherwise the result is home plus
// .config, .local/share or .cache. A missing or empty home gives an empty path.
TEST(UserDirs, VariableWhenAbsoluteElseBelowHome) {
    using platform::UserDir;
    using platform::user_dir_from;
    EXPECT_EQ(user_dir_from(UserDir::Config, "/x/conf", "/home/u"), fs::path("/x/conf"));
    EXPECT_EQ(user_dir_from(UserDir::Config, "relative/conf", "/home/u"), fs::path("/home/u/.config"));
    EXPECT_EQ(user_dir_from(UserDir::Config, "", "/home/u"), fs::path("/home/u/.config"));
    EXPECT_EQ(user_dir_from(UserDir::Config, nullptr, "/home/u"), fs::path("/home/u/.config"));
    EXPECT_EQ(user_dir_from(UserDir::Config, nullptr, nullptr), fs::path());
    EXPECT_EQ(user_dir_from(UserDir::Config, nullptr, ""), fs::path());
    EXPECT_EQ(user_dir_from(UserDir::Data, "rel", "/home/u"), fs::path("/home/u/.local/share"));
    EXPECT_EQ(user_dir_from(UserDir::Cache, nullptr, "/home/u"), fs::path("/home/u/.cache"));
    EXPECT_EQ(user_dir_from(UserDir::Cache, "/c", "/home/u"), fs::path("/c"));
}

}  // namespace
