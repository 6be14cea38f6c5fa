// The one reader of desktop entries, against the file layouts desktops write
// and the faults a hand-edited file has.
#include "text/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace {

using namespace olvary::text;

// Each case reads its whole text with read_desktop_entry. A case with an Exec value must succeed
// and return that value from the first group; a case without one must fail. Spaces around headers,
// keys and values are accepted, and so is a missing final newline.
TEST(DesktopEntryReader, ReadsTheFirstGroupAndRejectsWhatIsNoEntry) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> exec;  // nothing: not a desktop entry
    };
    // The rejected cases set out the rules. The first group must be [Desktop Entry] and may appear
    // only once. No key may come before it. Every other non-comment line needs an equals sign. Key
    // names and locale brackets must be well formed. A header without its closing bracket fails.
    const std::vector<Case> cases = {
        {"Plain", "[Desktop Entry]\nExec=olvary %u\n", "olvary %u"},
        {"CommentsBlanksAndSpaces", "# made by hand\n\n  [Desktop Entry]  \n  Exec =  olvary\n", "olvary"},
        {"NoFinalNewline", "[Desktop Entry]\nExec=olvary", "olvary"},
        {"LaterGroupIsNotRead", "[Desktop Entry]\nExec=a\n[Desktop Action new]\nExec=b\n", "a"},
        {"LocalisedKey", "[Desktop Entry]\nName[de]=x\nExec=a\n", "a"},
        {"Empty", "", std::nullopt},
        {"OtherGroupFirst", "[Other]\n[Desktop Entry]\nExec=a\n", std::nullopt},
        {"GroupTwice", "[Desktop Entry]\nExec=a\n[Desktop Entry]\n", std::nullopt},
        {"KeyBeforeGroup", "Exec=a\n[Desktop Entry]\n", std::nullopt},
        {"LineWithoutEquals", "[Desktop Entry]\nExec a\n", std::nullopt},
        {"BadKeyName", "[Desktop Entry]\nEx_ec=a\n", std::nullopt},
        {"BadLocale", "[Desktop Entry]\nName[de=x\n", std::nullopt},
        {"CutHeader", "[Desktop Entry\nExec=a\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto entry = read_desktop_entry(c.text);
        // ASSERT stops the test here on a mismatch, so *c.exec is never read when it is empty and
        // error() is never called on a success.
        ASSERT_EQ(entry.has_value(), c.exec.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(entry->string("Exec"), *c.exec) << c.name;
        } else {
            // Here it is enough that some message is given; the exact wording is checked once,
            // below the loop.
            EXPECT_FALSE(entry.error().empty()) << c.name;
        }
    }
    EXPECT_EQ(read_desktop_entry("[Desktop Entry]\nExec a\n").error(), "line 2: not a key=value line");
}

TEST(DesktopEntryReader, ValuesListsAndBooleans) {
    auto entry = read_desktop_entry(
        "[Desktop Entry]\n"
        "Name=\\sa\\tb\\\\c\\nd\n"
        "MimeType=x-scheme-handler/olvary;text/a\\;b;last\n"
        "Hidden=true\nNoDisplay=1\nTerminal=false\nX-Other=0\nX-Odd=yes\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), " a\tb\\c\nd");
    EXPECT_EQ(entry->string("Missing"), "");
    EXPECT_EQ(entry->strings("MimeType"), (std::vector<std::string>{"x-scheme-handler/olvary", "text/a;b", "last"}));
    EXPECT_EQ(entry->strings("Missing"), std::vector<std::string>{});
    // true and 1 read as true, false and 0 as false; other text such as yes, or a missing key, is
    // neither true nor false.
    EXPECT_TRUE(entry->is_true("Hidden"));
    EXPECT_TRUE(entry->is_true("NoDisplay"));
    EXPECT_TRUE(entry->is_false("Terminal"));
    EXPECT_TRUE(entry->is_false("X-Other"));
    EXPECT_FALSE(entry->is_true("X-Odd"));
    EXPECT_FALSE(entry->is_false("X-Odd"));
    EXPECT_FALSE(entry->is_true("Missing"));
    EXPECT_FALSE(entry->is_false("Missing"));
}

// Arguments are split on spaces and tabs, and surrounding blanks are dropped. Double quotes keep
// spaces and undo a backslash before a quote, $, ` or backslash, but leave \n as two characters.
// Single quotes keep their text as written. Outside quotes, a backslash keeps a space. Quoted and
// unquoted text that touch form one argument. "" gives one empty argument. %u passes through
// unchanged.
TEST(DesktopEntryReader, ExecArgumentsUndoTheQuoting) {
    using Argv = std::vector<std::string>;
    const std::vector<std::pair<std::string, std::optional<Argv>>> cases = {
        {"olvary %u", Argv{"olvary", "%u"}},
        {"  /usr/bin/olvary\t--x  ", Argv{"/usr/bin/olvary", "--x"}},
        {"\"/opt/My Apps/olvary\" %u", Argv{"/opt/My Apps/olvary", "%u"}},
        {"\"/a/\\\"q\\\" \\$HOME \\`id\\` \\\\ \\n\" x", Argv{"/a/\"q\" $HOME `id` \\ \\n", "x"}},
        {"'/opt/it is' x", Argv{"/opt/it is", "x"}},
        {"/opt/it\\ is x", Argv{"/opt/it is", "x"}},
        {"a\"b c\"d", Argv{"ab cd"}},
        {"\"\"", Argv{""}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\"olvary %u", std::nullopt},
        {"'olvary %u", std::nullopt},
    };
    for (const auto& [exec, argv] : cases) {
        auto read = exec_arguments(exec);
        // ASSERT here keeps *argv from being read when the case expects failure.
        ASSERT_EQ(read.has_value(), argv.has_value()) << exec;
        if (read) {
            EXPECT_EQ(*read, *argv) << exec;
        }
    }
}

}  // namespace
