// Reading and writing the window-state file: which files are accepted, what
// they yield, and the exact text written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/window_state.hpp"

namespace ws = olvary::state;

namespace {

// Builds a record from its ten values in the order the array form of the file uses: width and
// height unsigned, the four positions signed, then maximized, visible, decorated and fullscreen.
// The braced return depends on SavedWindowGeometry declaring its members in that same order.
ws::SavedWindowGeometry geometry(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, std::int32_t px,
                                 std::int32_t py, bool max, bool vis, bool dec, bool fs) {
    return {w, h, x, y, px, py, max, vis, dec, fs};
}

// The text the serialiser must produce for one record labelled "main", with two spaces per level,
// one member per line and nothing after the final brace. The accepting test parses it, and the
// writing test compares against it byte for byte.
const std::string kMainRecord = R"({
  "main": {
    "width": 800,
    "height": 600,
    "x": 10,
    "y": -20,
    "prev_x": 3,
    "prev_y": 4,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";
// The values that kMainRecord spells out. The negative y makes every comparison also check signed
// reading and writing.
const ws::SavedWindowGeometry kMain = geometry(800, 600, 10, -20, 3, 4, false, true, true, false);

// One accepted input: a name for SCOPED_TRACE, the file text, and the whole table it must yield. A
// wrong, extra or missing label fails just as a wrong value does.
struct Accepted {
    const char* name;
    std::string text;
    ws::Records expected;
};

// A record may be an object with named fields in any order or a positional array of ten values.
// Unknown members are skipped whatever their type or nesting. A repeated label keeps the later
// record, and escapes in labels and field names are decoded before matching. The "several labels"
// case also shows that SavedWindowGeometry{} is all zeros with visible and decorated true, and the
// range case shows that a height of 0 is accepted.
TEST(WindowStateFile, AcceptedFiles) {
    const std::vector<Accepted> cases = {
        {"as written", kMainRecord, {{"main", kMain}}},
        {"empty table", "{}", {}},
        {"whitespace of every kind around the value", " \t\r\n{ } \n\t ", {}},
        {"members in another order, compact",
         R"({"main":{"fullscreen":false,"decorated":true,"visible":true,"maximized":false,)"
         R"("prev_y":4,"prev_x":3,"y":-20,"x":10,"height":600,"width":800}})",
         {{"main", kMain}}},
        {"members with other names are ignored, even nested ones",
         R"({"main":{"width":800,"height":600,"x":10,"y":-20,"prev_x":3,"prev_y":4,"maximized":false,)"
         R"("visible":true,"decorated":true,"fullscreen":false,"extra":1.5,"nested":{"width":[1,{"x":2}]},)"
         R"("also":"text","nothing":null}})",
         {{"main", kMain}}},
        {"a record as an array of the ten values", R"({"main":[800,600,10,-20,3,4,false,true,true,false]})",
         {{"main", kMain}}},
        {"a label given twice: the later record wins",
         R"({"main":[1,1,1,1,1,1,true,true,true,true],"main":[800,600,10,-20,3,4,false,true,true,false]})",
         {{"main", kMain}}},
        {"several labels", R"({"main":[1,2,3,4,5,6,true,false,false,true],"other":[0,0,0,0,0,0,false,true,true,false]})",
         {{"main", geometry(1, 2, 3, 4, 5, 6, true, false, false, true)}, {"other", ws::SavedWindowGeometry{}}}},
        {"the ends of every integer range",
         R"({"main":[4294967295,0,-2147483648,2147483647,-2147483648,2147483647,false,true,true,false]})",
         {{"main", geometry(4294967295u, 0, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, false, true, true, false)}}},
        {"escaped field names", R"({"m\u0061in":{"wi\u0064th":800,"height":600,"x":10,"y":-20,"prev_x":3,)"
                                R"("prev_y":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         {{"main", kMain}}},
    };
    // Each case runs under its own trace name, so a failure reports which input broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = ws::parse_geometry_file(c.text);
        // The operands after << are evaluated only when the assertion fails, so error() is read
        // only from a failed result. ASSERT stops this case before *parsed could be read from an
        // empty result.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

// Every case must be refused as a whole. The last case shows that one bad record rejects the file
// instead of being dropped. Numbers must be plain in-range integers, with no point, exponent,
// quotes or null. Flags must be true or false. Arrays hold exactly ten scalars. The text must be
// strict JSON: no comment, trailing comma, byte-order mark or trailing text.
TEST(WindowStateFile, RefusedFiles) {
    // Each is the good record with one rule broken.
    const std::string ten = R"("width":800,"height":600,"x":10,"y":-20,"prev_x":3,"prev_y":4,)"
                            R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false)";
    // rec wraps a field list in an object labelled "main", so each object-form case differs from
    // the good record only in its body. Prefixing or suffixing a field to `ten` shows that a
    // repeated field is refused even with an equal value, unlike a repeated top-level label, where
    // the later record wins.
    auto rec = [](const std::string& body) { return "{\"main\":{" + body + "}}"; };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"only whitespace", "  \n"},
        {"lacks a field", rec(R"("width":800,"height":600,"x":10,"y":-20,"prev_x":3,"prev_y":4,)"
                              R"("maximized":false,"visible":true,"decorated":true)")},
        {"a field given twice", rec(ten + R"(,"x":11)")},
        {"a field given twice with the same value", rec(R"("width":800,)" + ten)},
        {"negative width", R"({"main":[-1,600,10,-20,3,4,false,true,true,false]})"},
        {"width above 32 bits", R"({"main":[4294967296,600,10,-20,3,4,false,true,true,false]})"},
        {"x above the signed range", R"({"main":[800,600,2147483648,-20,3,4,false,true,true,false]})"},
        {"prev_y below the signed range", R"({"main":[800,600,10,-20,3,-2147483649,false,true,true,false]})"},
        {"a fraction", R"({"main":[800.5,600,10,-20,3,4,false,true,true,false]})"},
        {"an integral number written with a point", R"({"main":[800,600,1.0,-20,3,4,false,true,true,false]})"},
        {"an exponent", R"({"main":[800,600,1e2,-20,3,4,false,true,true,false]})"},
        {"a number too big for any integer", R"({"main":[800,600,99999999999999999999999,-20,3,4,false,true,true,false]})"},
        {"a number as text", R"({"main":["800",600,10,-20,3,4,false,true,true,false]})"},
        {"a boolean as a number", R"({"main":[800,600,10,-20,3,4,0,true,true,false]})"},
        {"null for a field", R"({"main":[800,600,10,-20,3,4,false,null,true,false]})"},
        {"a number for a boolean field", rec(R"("width":800,"height":600,"x":10,"y":-20,"prev_x":3,"prev_y":4,)"
                                             R"("maximized":false,"visible":1,"decorated":true,"fullscreen":false)")},
        {"an array of nine", R"({"main":[800,600,10,-20,3,4,false,true,true]})"},
        {"an array of eleven", R"({"main":[800,600,10,-20,3,4,false,true,true,false,false]})"},
        {"a nested value in an array record", R"({"main":[800,600,10,-20,3,4,false,true,true,[false]]})"},
        {"a record that is a number", R"({"main":5})"},
        {"a record that is null", R"({"main":null})"},
        {"a top level array", R"([{"main":[800,600,10,-20,3,4,false,true,true,false]}])"},
        {"a top level number", "5"},
        {"text after the closing brace", kMainRecord + "x"},
        {"a second value after the first", "{}{}"},
        {"a trailing comma", R"({"main":[800,600,10,-20,3,4,false,true,true,false],})"},
        {"a comment", "/* saved */ {}"},
        {"a truncated file", kMainRecord.substr(0, kMainRecord.size() / 2)},
        {"a byte-order mark", "\xEF\xBB\xBF{}"},
        {"invalid UTF-8 in a label", "{\"ma\xFFin\":[800,600,10,-20,3,4,false,true,true,false]}"},
        {"one good record and one broken", R"({"main":[800,600,10,-20,3,4,false,true,true,false],"b":[1]})"},
    };
    // Only the success flag is checked; the error text of a refused file is not pinned.
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ws::parse_geometry_file(text).has_value());
    }
}

// Writing kMain must reproduce kMainRecord exactly, including indentation and member order.
TEST(WindowStateFile, WritesTheFourteenLineLayout) {
    const std::string text = ws::serialize_geometry_table({{"main", kMain}});
    EXPECT_EQ(text, kMainRecord);
    // 13 newlines separate 14 lines, and the next check confirms that the last character is the
    // closing brace rather than a newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);  // 14 lines, none after the last brace
    EXPECT_NE(text.back(), '\n');
}

// An empty table is written as "{}" with no inner whitespace, the same text the parser accepts in
// the "empty table" case.
TEST(WindowStateFile, WritesAnEmptyTableAsTwoCharacters) { EXPECT_EQ(ws::serialize_geometry_table({}), "{}"); }

// The table holds the extreme unsigned and signed values, plus a label with a quote and a
// backslash that must be escaped when written. Parsing the written text must give back an equal
// table.
TEST(WindowStateFile, WrittenTablesReadBackUnchanged) {
    const ws::Records table = {
        {"main", geometry(4294967295u, 1, INT32_MIN, INT32_MAX, -1, 0, true, false, false, true)},
        {"quote\"and\\slash", ws::SavedWindowGeometry{}},
    };
    const std::string text = ws::serialize_geometry_table(table);
    auto parsed = ws::parse_geometry_file(text);
    // The written text is appended to the failure message, so a failed parse shows what was
    // produced.
    ASSERT_TRUE(parsed.has_value()) << parsed.error() << "\n" << text;
    EXPECT_EQ(*parsed, table);
    // Two records: the second opens on the line that closes the first.
    EXPECT_NE(text.find("\n  },\n  \"quote\\\"and\\\\slash\": {\n    \"width\": 0,"), std::string::npos) << text;
}

// default_state_directory takes a lookup for environment variables and a provider of the account's
// home. From the cases: XDG_CONFIG_HOME is used only when set, non-empty and absolute; otherwise
// HOME plus ".config" under the same rule; otherwise the account home if absolute. The fixed
// application subdirectory is appended in each case, and with none of these usable there is no
// directory.
TEST(WindowStateFile, DirectoryFromTheEnvironmentAndTheAccount) {
    // `account` stands for the password database's home of the user.
    struct Case {
        const char* xdg;
        const char* home;
        const char* account;
        // nullopt means no usable base directory exists, so default_state_directory must return an
        // empty result.
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/x/config", "/home/u", "/home/acct", "/x/config/com.olvary.desktop"},
        {nullptr, "/home/u", "/home/acct", "/home/u/.config/com.olvary.desktop"},
        {"", "/home/u", "", "/home/u/.config/com.olvary.desktop"},
        {"relative/dir", "/home/u", "", "/home/u/.config/com.olvary.desktop"},
        // Without HOME (a service, `env -u HOME`) the account's home serves,
        // as it does for the profile.
        {nullptr, nullptr, "/home/acct", "/home/acct/.config/com.olvary.desktop"},
        {nullptr, "", "/home/acct", "/home/acct/.config/com.olvary.desktop"},
        {nullptr, "relative", "/home/acct", "/home/acct/.config/com.olvary.desktop"},
        {"/x/config", nullptr, "", "/x/config/com.olvary.desktop"},
        {nullptr, nullptr, "", std::nullopt},
        {nullptr, nullptr, "relative", std::nullopt},
    };
    for (const auto& c : cases) {
        // Answers only XDG_CONFIG_HOME and HOME; any other name reads as unset (null). A lookup of
        // another variable would therefore behave as if it were absent.
        auto env = [&](const char* name) -> const char* {
            return std::string_view(name) == "XDG_CONFIG_HOME" ? c.xdg : std::string_view(name) == "HOME" ? c.home : nullptr;
        };
        // An empty c.account gives an empty path, which the cases treat like having no account
        // home.
        auto account = [&] { return std::filesystem::path(c.account); };
        auto dir = ws::default_state_directory(env, account);
        // Null pointers are mapped to "-" before building the string, because constructing
        // std::string from a null char pointer is undefined.
        const std::string label = std::string(c.xdg ? c.xdg : "-") + " " + (c.home ? c.home : "-") + " " + c.account;
        if (c.expected) {
            ASSERT_TRUE(dir.has_value()) << label;
            EXPECT_EQ(dir->string(), *c.expected) << label;
        } else {
            EXPECT_FALSE(dir.has_value()) << label;
        }
    }
}

// corner_test passes when at least one of the window's four corners lies on the monitor, not
// merely when the two overlap. For example, a 2000x2000 window at 0,0 covers the whole monitor,
// yet all its corners lie outside, so it fails.
TEST(WindowStateCornerTest, AnyCornerOnTheMonitorPasses) {
    const ws::MonitorBounds m{100, 50, 1000, 800};  // x 100..1099, y 50..849
    struct Case {
        const char* name;
        // 64-bit fields let x + w and y + h be computed for 32-bit inputs without wrapping.
        std::int64_t x, y, w, h;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"wholly inside", 200, 100, 300, 200, true},
        {"only the top-left corner inside", 1000, 800, 500, 500, true},
        {"only the bottom-right corner inside", -200, -200, 400, 300, true},
        {"only the top-right corner inside", -200, 100, 400, 2000, true},
        {"only the bottom-left corner inside", 500, -500, 2000, 600, true},
        {"top-left on the monitor's own top-left", 100, 50, 5000, 5000, true},
        {"the right edge is outside", 1100, 100, 50, 50, false},
        {"the bottom edge is outside", 200, 850, 50, 50, false},
        {"a corner just past the last pixel", 1100, 850, 10, 10, false},
        {"left of the monitor", -500, 100, 400, 100, false},
        {"larger than the monitor on every side", 0, 0, 2000, 2000, false},
        {"far away", 100000, 100000, 800, 600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ws::corner_test(c.x, c.y, c.w, c.h, m), c.passes);
    }
}

// Monitors may start at negative coordinates. This one spans x -1920..-1 and y -200..879, so the
// top-left corner (-1000, 0) of the first window lies on it. In the last check, INT32_MAX +
// UINT32_MAX is about 6.4e9, and the right edge must not wrap back onto this monitor.
TEST(WindowStateCornerTest, MonitorsLeftOfAndAboveTheOrigin) {
    const ws::MonitorBounds left{-1920, -200, 1920, 1080};
    EXPECT_TRUE(ws::corner_test(-1000, 0, 800, 600, left));
    EXPECT_FALSE(ws::corner_test(0, 0, 800, 600, left));  // x = 0 is the first column past its right edge
    // Wide enough that right edges overflow 32 bits.
    EXPECT_FALSE(ws::corner_test(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, left));
}

}  // namespace
