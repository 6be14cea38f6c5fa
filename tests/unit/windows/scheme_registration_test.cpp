// URL-scheme registration over an in-memory registry, and the long-path rule
// for the executable path it writes.

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_registry.hpp"
#include "windows/scheme_registration.hpp"

namespace {

using namespace olvary;
using windows::Hive;
using Bytes = std::vector<std::uint8_t>;

// All three keys are under HKCU: the scheme key, its icon key, and the open verb's command key.
const std::u16string kBase = u"Software\\Classes\\olvary";
const std::u16string kIcon = u"Software\\Classes\\olvary\\DefaultIcon";
const std::u16string kCommand = u"Software\\Classes\\olvary\\shell\\open\\command";
const windows::HResult E_OTHER = windows::hresult_from_win32(1450);

// Always exactly one terminating NUL, matching what the registration writes.
Bytes le(std::u16string_view text) {
    Bytes out;
    for (char16_t u : text) {
        out.push_back(u & 0xFF);
        out.push_back(u >> 8);
    }
    out.insert(out.end(), {0, 0});
    return out;
}

class SchemeRegistration : public ::testing::Test {
protected:
    test::FakeRegistry fake;
    windows::Registry registry = fake.seam();
    std::string exe = "C:\\Program Files\\olvary\\olvary.exe";

    void TearDown() override {
        EXPECT_EQ(fake.open_handles(), 0u) << "a key was left open";
        EXPECT_TRUE(fake.misuse.empty()) << fake.misuse.front();
    }
    std::expected<void, windows::HResult> run() {
        // Registers the scheme "olvary", described by the identifier and pointing at exe.
        return windows::register_url_scheme(registry, "olvary", "com.olvary.desktop", exe);
    }
    std::optional<windows::Value> value(const std::u16string& key, const std::u16string& name) {
        return fake.get(Hive::CurrentUser, key, name);
    }
};

// Four REG_SZ values are written in order. The first is "URL:<identifier> protocol", then an empty
// "URL Protocol", then "path,0" as the icon, then the quoted path with a quoted %1.
TEST_F(SchemeRegistration, WritesTheFourValuesPerUser) {
    ASSERT_TRUE(run());

    struct Expected {
        std::u16string key, name, text;
    };
    const Expected expected[] = {
        {kBase, u"", u"URL:com.olvary.desktop protocol"},
        {kBase, u"URL Protocol", u""},
        {kIcon, u"", u"C:\\Program Files\\olvary\\olvary.exe,0"},
        {kCommand, u"", u"\"C:\\Program Files\\olvary\\olvary.exe\" \"%1\""},
    };
    auto sets = fake.calls_of("set_value");
    ASSERT_EQ(sets.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto v = value(expected[i].key, expected[i].name);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, windows::REG_SZ);
        EXPECT_EQ(v->data, le(expected[i].text));
        EXPECT_EQ(sets[i].path, expected[i].key);
        EXPECT_EQ(sets[i].name, expected[i].name);
        // The empty "URL Protocol" text is passed as 2 bytes, just its NUL.
        EXPECT_EQ(sets[i].bytes, (expected[i].text.size() + 1) * 2) << "byte count includes the NUL";
    }
    for (const auto& call : fake.calls_of("create_key")) {
        EXPECT_EQ(call.hive, Hive::CurrentUser);
        EXPECT_EQ(call.access, 0x2001Fu);
    }
    // One create_key per key. Parent keys are not created separately, and nothing is written under
    // HKLM.
    EXPECT_EQ(fake.calls_of("create_key").size(), 3u);
    EXPECT_FALSE(fake.has_key(Hive::LocalMachine, u"Software"));
}

// Existing values are overwritten in place, and unrelated values and sibling verbs under the
// scheme key are left as they were.
TEST_F(SchemeRegistration, OverwritesAndDeletesNothing) {
    fake.put(Hive::CurrentUser, kIcon, u"", {windows::REG_SZ, le(u"D:\\old.exe,0")});
    fake.put(Hive::CurrentUser, kBase, u"EditFlags", {windows::REG_DWORD, {2, 0, 0, 0}});
    fake.put(Hive::CurrentUser, kBase + u"\\shell\\edit\\command", u"", {windows::REG_SZ, le(u"x")});
    ASSERT_TRUE(run());
    EXPECT_EQ(value(kIcon, u"")->data, le(u"C:\\Program Files\\olvary\\olvary.exe,0"));
    EXPECT_TRUE(value(kBase, u"EditFlags"));
    EXPECT_TRUE(value(kBase + u"\\shell\\edit\\command", u""));
}

TEST_F(SchemeRegistration, DropsTheLongPathPrefixInWhatItWrites) {
    exe = "\\\\?\\C:\\olvary\\olvary.exe";
    ASSERT_TRUE(run());
    EXPECT_EQ(value(kIcon, u"")->data, le(u"C:\\olvary\\olvary.exe,0"));
    EXPECT_EQ(value(kCommand, u"")->data, le(u"\"C:\\olvary\\olvary.exe\" \"%1\""));

    exe = "\\\\?\\UNC\\server\\share\\olvary.exe";
    ASSERT_TRUE(run());
    // A UNC long path keeps its prefix, by ordinary_path's rule.
    EXPECT_EQ(value(kIcon, u"")->data, le(u"\\\\?\\UNC\\server\\share\\olvary.exe,0"));
}

struct FailCase {
    const char* name;
    std::string op;
    std::u16string key;
    int skip;  // matching calls that go through first
    // Tells how many of the four values, in write order, must exist after the failure.
    std::size_t values_written_before;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class SchemeFailure : public SchemeRegistration, public ::testing::WithParamInterface<FailCase> {};

// The first failing call ends registration without undoing earlier writes. After it come only
// close_key calls for the handles already open, so TearDown finds none left open.
TEST_P(SchemeFailure, FirstFailureEndsAndEarlierValuesStay) {
    const auto& c = GetParam();
    fake.fail(c.op, Hive::CurrentUser, c.key, E_OTHER, c.skip);
    EXPECT_EQ(run(), std::unexpected(E_OTHER));

    const std::pair<std::u16string, std::u16string> order[] = {
        {kBase, u""}, {kBase, u"URL Protocol"}, {kIcon, u""}, {kCommand, u""}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(value(order[i].first, order[i].second).has_value(), i < c.values_written_before);
    }
    // After the failing call only the keys opened so far are closed.
    auto failed = std::find_if(fake.calls.begin(), fake.calls.end(), [](const auto& call) { return call.result != 0; });
    ASSERT_NE(failed, fake.calls.end());
    EXPECT_EQ(failed->op, c.op);
    for (auto it = failed + 1; it != fake.calls.end(); ++it) EXPECT_EQ(it->op, "close_key");
}

// For SetUrlProtocol, skip 1 lets the base key's default value go through and fails the second
// set_value, leaving one value. CloseFails still reports the error after all four values are
// written.
INSTANTIATE_TEST_SUITE_P(, SchemeFailure,
                         ::testing::Values(FailCase{"CreateBase", "create_key", kBase, 0, 0},
                                           FailCase{"SetDefault", "set_value", kBase, 0, 0},
                                           FailCase{"SetUrlProtocol", "set_value", kBase, 1, 1},
                                           FailCase{"CreateIcon", "create_key", kIcon, 0, 2},
                                           FailCase{"SetIcon", "set_value", kIcon, 0, 2},
                                           FailCase{"CreateCommand", "create_key", kCommand, 0, 3},
                                           FailCase{"SetCommand", "set_value", kCommand, 0, 3},
                                           FailCase{"CloseFails", "close_key", kBase, 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    std::u16string in;
    std::u16string out;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LongPathPrefix : public ::testing::TestWithParam<PathCase> {};

// The prefix is dropped only for a drive letter, a colon and a backslash followed by ordinary
// names, at 260 units or fewer without the prefix. Device names (COM¹ included), components ending
// in a dot or space, "." or "..", empty components, "/", a later ":", wildcards, control
// characters, and names over 255 units all keep it. COM10 and "console" are ordinary names.
TEST_P(LongPathPrefix, DroppedOnlyForPlainDrivePaths) {
    EXPECT_EQ(windows::ordinary_path(GetParam().in), GetParam().out);
}

// A backslash goes in wherever the size so far is 99 mod 100. For n = 260 that puts backslashes at
// indexes 2, 99 and 199, so no component nears 255 units.
std::u16string drive_path_of_length(std::size_t n) {  // "C:\" then 'a's and '\' to n units
    std::u16string p = u"C:\\";
    while (p.size() < n) p += (p.size() % 100 == 99) ? u'\\' : u'a';
    return p;
}

const std::u16string P = u"\\\\?\\";

INSTANTIATE_TEST_SUITE_P(
    , LongPathPrefix,
    ::testing::Values(
        PathCase{"PlainDrivePath", P + u"C:\\Program Files\\olvary\\olvary.exe", u"C:\\Program Files\\olvary\\olvary.exe"},
        PathCase{"LowerCaseDrive", P + u"d:\\o.exe", u"d:\\o.exe"},
        PathCase{"NoPrefix", u"C:\\o.exe", u"C:\\o.exe"},
        PathCase{"NonAsciiNames", P + u"C:\\Zo\u00EB\\\U0001F642.exe", u"C:\\Zo\u00EB\\\U0001F642.exe"},
        PathCase{"Exactly260", P + drive_path_of_length(260), drive_path_of_length(260)},
        PathCase{"Longer", P + drive_path_of_length(261), P + drive_path_of_length(261)},
        PathCase{"Unc", P + u"UNC\\server\\share\\o.exe", P + u"UNC\\server\\share\\o.exe"},
        PathCase{"Volume", P + u"Volume{0b1c2d3e-0000-0000-0000-100000000000}\\o.exe",
                 P + u"Volume{0b1c2d3e-0000-0000-0000-100000000000}\\o.exe"},
        PathCase{"NoBackslashAfterDrive", P + u"C:o.exe", P + u"C:o.exe"},
        PathCase{"DriveRootOnly", P + u"C:\\", P + u"C:\\"},
        PathCase{"NotALetter", P + u"1:\\o.exe", P + u"1:\\o.exe"},
        PathCase{"DeviceName", P + u"C:\\CON\\o.exe", P + u"C:\\CON\\o.exe"},
        PathCase{"DeviceNameWithExtension", P + u"C:\\apps\\nul.exe", P + u"C:\\apps\\nul.exe"},
        PathCase{"DeviceNameWithSpace", P + u"C:\\aux .txt\\o.exe", P + u"C:\\aux .txt\\o.exe"},
        PathCase{"ComPort", P + u"C:\\com1\\o.exe", P + u"C:\\com1\\o.exe"},
        PathCase{"ComSuperscript", P + u"C:\\COM\u00B9\\o.exe", P + u"C:\\COM\u00B9\\o.exe"},
        PathCase{"LptPort", P + u"C:\\x\\LPT9.exe", P + u"C:\\x\\LPT9.exe"},
        PathCase{"Com10IsAName", P + u"C:\\COM10\\o.exe", u"C:\\COM10\\o.exe"},
        PathCase{"ConsoleLikeName", P + u"C:\\console\\o.exe", u"C:\\console\\o.exe"},
        PathCase{"TrailingDot", P + u"C:\\dir.\\o.exe", P + u"C:\\dir.\\o.exe"},
        PathCase{"TrailingSpace", P + u"C:\\dir \\o.exe", P + u"C:\\dir \\o.exe"},
        PathCase{"DotDot", P + u"C:\\a\\..\\o.exe", P + u"C:\\a\\..\\o.exe"},
        PathCase{"Dot", P + u"C:\\.\\o.exe", P + u"C:\\.\\o.exe"},
        PathCase{"EmptyComponent", P + u"C:\\a\\\\o.exe", P + u"C:\\a\\\\o.exe"},
        PathCase{"ForwardSlash", P + u"C:\\a/o.exe", P + u"C:\\a/o.exe"},
        PathCase{"StreamColon", P + u"C:\\o.exe:stream", P + u"C:\\o.exe:stream"},
        PathCase{"Wildcard", P + u"C:\\o*.exe", P + u"C:\\o*.exe"},
        PathCase{"ControlCharacter", P + u"C:\\o\x01.exe", P + u"C:\\o\x01.exe"},
        PathCase{"NameOver255", P + u"C:\\" + std::u16string(256, u'n'), P + u"C:\\" + std::u16string(256, u'n')},
        PathCase{"NameOf255", P + u"C:\\" + std::u16string(255, u'n'), u"C:\\" + std::u16string(255, u'n')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongPathPrefixUtf8, SameRuleOnText) {
    // The UTF-8 overload applies the same rule; the non-ASCII name is passed through byte for
    // byte.
    EXPECT_EQ(windows::ordinary_path(std::string("\\\\?\\C:\\Zo\xC3\xAB\\o.exe")), "C:\\Zo\xC3\xAB\\o.exe");
    EXPECT_EQ(windows::ordinary_path(std::string("\\\\?\\UNC\\s\\o.exe")), "\\\\?\\UNC\\s\\o.exe");
}

}  // namespace
