// The login entry over an in-memory registry that can play a standard user.

#include <gtest/gtest.h>

#include "fake_registry.hpp"
#include "windows/login_start.hpp"

namespace {

using namespace olvary;
using windows::kApprovedKey;
using windows::kRunKey;
using windows::Hive;
using Bytes = std::vector<std::uint8_t>;
using Answer = std::expected<bool, windows::HResult>;

constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;
// This is a failure that is neither success nor access denied, so any path that treats access
// denied specially must report it unchanged.
const windows::HResult E_OTHER = windows::hresult_from_win32(1450);  // ERROR_NO_SYSTEM_RESOURCES

// UTF-16LE bytes built by hand, so the tests do not lean on the code's own
// converter.
Bytes le(std::u16string_view text, int nuls = 1) {
    Bytes out;
    for (char16_t u : text) {
        // Low byte first, then high byte: le(u"ab") gives 61 00 62 00 followed by 00 00 for the
        // one default NUL.
        out.push_back(u & 0xFF);
        out.push_back(u >> 8);
    }
    // With nuls of 0 the data has no terminator, and with 3 it has extra trailing NULs; the
    // EntryValue cases use both.
    for (int i = 0; i < nuls; ++i) out.insert(out.end(), {0, 0});
    return out;
}

// Twelve bytes whose last eight are zero. The Approval cases show that only those last eight
// decide "switched off", so this value reads as approved.
const Bytes kApproved = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What Explorer writes when the user switches an entry off: 03 and a time.
const Bytes kSwitchedOff = {3, 0, 0, 0, 0x5a, 0x1c, 0x33, 0x8e, 0x2f, 0x4a, 0xd9, 0x01};

// The registry is the fake's seam, so every call the code makes lands in the in-memory fake and is
// recorded for calls_of.
class LoginEntry : public ::testing::Test {
protected:
    test::FakeRegistry fake;
    windows::Registry registry = fake.seam();
    state::LoginStartSettings settings{"olvary", "C:\\Program Files\\olvary\\olvary.exe", {"--hidden"}};
    // Path, one space, then the argument, with no quotes even though the path contains a space;
    // this is 43 UTF-16 units.
    const std::u16string expected_text = u"C:\\Program Files\\olvary\\olvary.exe --hidden";

    void SetUp() override {
        // A fresh Windows has both Run keys; StartupApproved is added per test.
        fake.add_key(HKLM, kRunKey);
        fake.add_key(HKCU, kRunKey);
    }
    void TearDown() override {
        // The streamed misuse.front() is evaluated only when the assertion fails, so it never runs
        // on an empty list.
        EXPECT_EQ(fake.open_handles(), 0u) << "a key was left open";
        EXPECT_TRUE(fake.misuse.empty()) << fake.misuse.front();
    }

    std::optional<windows::Value> run(Hive hive) { return fake.get(hive, kRunKey, u"olvary"); }
    std::optional<windows::Value> approval(Hive hive) { return fake.get(hive, kApprovedKey, u"olvary"); }
    void put_run(Hive hive, std::u16string_view text, std::uint32_t type = windows::REG_SZ) {
        fake.put(hive, kRunKey, u"olvary", {type, le(text)});
    }
    void put_approval(Hive hive, Bytes data, std::uint32_t type = windows::REG_BINARY) {
        fake.put(hive, kApprovedKey, u"olvary", {type, std::move(data)});
    }
    // True or false means the entry was read; an HResult means reading failed.
    Answer query() { return windows::is_login_start_enabled(registry, settings); }
};

struct EnableCase {
    const char* name;
    bool standard_user;
    bool approved_key;  // StartupApproved\Run exists in both hives
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class EnableWrites : public LoginEntry, public ::testing::WithParamInterface<EnableCase> {};

// With machine writes denied, enable lands in HKCU; elevated, it lands in HKLM. In both cases only
// one hive is written.
TEST_P(EnableWrites, OneHiveWithExactDataAndApproval) {
    const auto& c = GetParam();
    fake.deny_machine_writes = c.standard_user;
    if (c.approved_key) {
        fake.add_key(HKLM, kApprovedKey);
        fake.add_key(HKCU, kApprovedKey);
    }
    const Hive written = c.standard_user ? HKCU : HKLM;
    const Hive untouched = c.standard_user ? HKLM : HKCU;

    // has_value() is asserted because the expected holds void, so there is no value to compare.
    ASSERT_TRUE(windows::enable_login_start(registry, settings).has_value());

    auto value = run(written);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, windows::REG_SZ);
    EXPECT_EQ(value->data, le(expected_text)) << "path unquoted, one space, --hidden, NUL-terminated UTF-16LE";
    EXPECT_FALSE(run(untouched));
    EXPECT_FALSE(approval(untouched));
    if (c.approved_key) {
        ASSERT_TRUE(approval(written));
        EXPECT_EQ(approval(written)->type, windows::REG_BINARY);
        EXPECT_EQ(approval(written)->data, kApproved);
    } else {
        // Enable writes an approval value only into a StartupApproved key that already exists; it
        // never creates that key.
        EXPECT_FALSE(fake.has_key(written, kApprovedKey)) << "the approval key is never created";
    }

    // Byte count handed to the system: two per UTF-16 unit, NUL included.
    auto sets = fake.calls_of("set_value");
    ASSERT_FALSE(sets.empty());
    // 43 units plus the NUL, times two bytes, gives 88.
    EXPECT_EQ(sets.front().bytes, (expected_text.size() + 1) * 2);
    // Only the Run key is created, and always with the same access mask. StartupApproved is only
    // opened, with a different mask.
    for (const auto& call : fake.calls_of("create_key")) {
        EXPECT_EQ(call.path, kRunKey);
        EXPECT_EQ(call.access, 0x2001Fu);
    }
    for (const auto& call : fake.calls_of("open_key")) {
        EXPECT_EQ(call.path, kApprovedKey);
        EXPECT_EQ(call.access, 0x20006u);
    }

    // The written entry and approval must read back as enabled.
    EXPECT_EQ(query(), Answer(true));
}

// These four cases cover both hives, each with and without the approval key. The name generator
// turns each case name into the test suffix.
INSTANTIATE_TEST_SUITE_P(, EnableWrites,
                         ::testing::Values(EnableCase{"StandardUser", true, true},
                                           EnableCase{"StandardUserWithoutApprovalKey", true, false},
                                           EnableCase{"Elevated", false, true},
                                           EnableCase{"ElevatedWithoutApprovalKey", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginEntry, DataSizeCountsUtf16UnitsOfNonAsciiPaths) {
    fake.deny_machine_writes = true;
    // ë is two UTF-8 bytes but one UTF-16 unit, and U+1F642 is four bytes but two units (a
    // surrogate pair). The byte count must therefore come from the converted UTF-16 length.
    settings.command = "C:\\Users\\Zo\xC3\xAB \xF0\x9F\x99\x82\\olvary.exe";
    const std::u16string text = u"C:\\Users\\Zo\u00EB \U0001F642\\olvary.exe --hidden";
    ASSERT_TRUE(windows::enable_login_start(registry, settings));
    EXPECT_EQ(run(HKCU)->data, le(text));
    EXPECT_EQ(fake.calls_of("set_value").front().bytes, (text.size() + 1) * 2);
}

TEST_F(LoginEntry, EnableRewritesApprovalTheUserSwitchedOff) {
    fake.deny_machine_writes = true;
    put_run(HKCU, expected_text);
    put_approval(HKCU, kSwitchedOff);
    fake.add_key(HKLM, kApprovedKey);
    // The 03-led value ends in a nonzero timestamp, so the existing entry reads as switched off
    // before enable runs.
    ASSERT_EQ(query(), Answer(false));

    ASSERT_TRUE(windows::enable_login_start(registry, settings));
    EXPECT_EQ(approval(HKCU)->data, kApproved);
    EXPECT_EQ(query(), Answer(true));
}

TEST_F(LoginEntry, EnableOverwritesAValueOfTheWrongType) {
    fake.deny_machine_writes = true;
    fake.put(HKCU, kRunKey, u"olvary", {windows::REG_DWORD, {1, 0, 0, 0}});
    // A DWORD under the entry name makes the query fail rather than report false, yet enable still
    // overwrites it with REG_SZ.
    ASSERT_EQ(query(), std::unexpected(windows::E_INVALID_DATA));
    ASSERT_TRUE(windows::enable_login_start(registry, settings));
    EXPECT_EQ(run(HKCU)->type, windows::REG_SZ);
    EXPECT_EQ(query(), Answer(true));
}

TEST_F(LoginEntry, EnableLeavesAnEntryInTheOtherHiveAlone) {
    fake.deny_machine_writes = true;
    // The machine-wide entry is refused for writing and is also not removed or rewritten by a
    // per-user enable.
    put_run(HKLM, u"D:\\old\\olvary.exe --hidden");
    ASSERT_TRUE(windows::enable_login_start(registry, settings));
    EXPECT_EQ(run(HKLM)->data, le(u"D:\\old\\olvary.exe --hidden"));
    EXPECT_EQ(run(HKCU)->data, le(expected_text));
}

TEST_F(LoginEntry, EnableFailures) {
    {
        SCOPED_TRACE("a machine-wide failure other than access denied is reported; the user hive is not tried");
        fake.fail("create_key", HKLM, kRunKey, E_OTHER);
        // A machine-wide error other than access denied is returned as is; only access denied
        // falls through to the per-user hive.
        EXPECT_EQ(windows::enable_login_start(registry, settings), std::unexpected(E_OTHER));
        EXPECT_FALSE(run(HKCU));
        EXPECT_TRUE(fake.calls_of("set_value").empty());
    }
    {
        SCOPED_TRACE("the approval key cannot be opened: reported, the Run value stays");
        fake.add_key(HKLM, kApprovedKey);
        fake.fail("open_key", HKLM, kApprovedKey, E_OTHER);
        // The Run value is written before the approval key is opened, so this failure leaves the
        // Run entry in place and writes no approval.
        EXPECT_EQ(windows::enable_login_start(registry, settings), std::unexpected(E_OTHER));
        EXPECT_TRUE(run(HKLM));
        EXPECT_FALSE(approval(HKLM));
        EXPECT_FALSE(run(HKCU));
    }
    {
        SCOPED_TRACE("the per-user write fails: reported, nothing retried");
        // A fresh fake has no keys, so the per-user Run key is added by hand.
        fake = test::FakeRegistry{};
        fake.deny_machine_writes = true;
        fake.add_key(HKCU, kRunKey);
        fake.fail("set_value", HKCU, kRunKey, E_OTHER);
        EXPECT_EQ(windows::enable_login_start(registry, settings), std::unexpected(E_OTHER));
        EXPECT_FALSE(run(HKCU));
        // With machine writes denied, the HKLM create is refused, which sends enable to HKCU; the
        // failed set_value there is not retried.
        EXPECT_EQ(fake.calls_of("create_key").size(), 2u) << "one refused machine-wide, one per user";
        EXPECT_EQ(fake.calls_of("set_value").size(), 1u);
    }
}

struct ApprovalCase {
    const char* name;
    Hive entry;
    // nullopt means no approval value is written in either hive.
    std::optional<Hive> approval_hive;
    Bytes approval;
    bool enabled;
};
void PrintTo(const ApprovalCase& c, std::ostream* os) { *os << c.name; }

class Approval : public LoginEntry, public ::testing::WithParamInterface<ApprovalCase> {};

// Both hives have StartupApproved, so a switched-off value in either one disables the entry,
// whichever hive holds the Run value.
TEST_P(Approval, SwitchedOffInEitherHive) {
    const auto& c = GetParam();
    put_run(c.entry, expected_text);
    fake.add_key(HKLM, kApprovedKey);
    fake.add_key(HKCU, kApprovedKey);
    if (c.approval_hive) put_approval(*c.approval_hive, c.approval);
    EXPECT_EQ(query(), Answer(c.enabled));
}

// These cases show the approval rule. Values shorter than eight bytes, including empty ones, count
// as approved. Otherwise any nonzero byte among the last eight means switched off, and earlier
// bytes, such as byte 3 or the leading 02/03, are ignored.
INSTANTIATE_TEST_SUITE_P(
    , Approval,
    ::testing::Values(
        ApprovalCase{"NoApprovalValue", HKCU, std::nullopt, {}, true},
        ApprovalCase{"ApprovedPerUser", HKCU, HKCU, kApproved, true},
        ApprovalCase{"OffPerUser", HKCU, HKCU, kSwitchedOff, false},
        ApprovalCase{"OffMachineWideForPerUserEntry", HKCU, HKLM, kSwitchedOff, false},
        ApprovalCase{"OffPerUserForMachineWideEntry", HKLM, HKCU, kSwitchedOff, false},
        ApprovalCase{"FirstByteNotExamined", HKCU, HKCU, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        ApprovalCase{"ByteBeforeTheLastEightNotExamined", HKCU, HKCU, {2, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        ApprovalCase{"FirstOfTheLastEightCounts", HKCU, HKCU, {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
        ApprovalCase{"LastByteCounts", HKCU, HKLM, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        ApprovalCase{"ExactlyEightBytesOff", HKCU, HKCU, {0, 0, 0, 0, 0, 0, 0, 1}, false},
        ApprovalCase{"ShorterThanEightIsApproved", HKCU, HKCU, {3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        ApprovalCase{"EmptyIsApproved", HKLM, HKLM, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginEntry, ApprovalOfAnyTypeIsRead) {
    put_run(HKCU, expected_text);
    // The approval's type is not checked: a DWORD is four bytes, shorter than eight, so it counts
    // as approved.
    fake.put(HKCU, kApprovedKey, u"olvary", {windows::REG_DWORD, {1, 0, 0, 0}});
    EXPECT_EQ(query(), Answer(true)) << "four bytes: shorter than eight";
    // le(u"off!") is ten bytes, and its last eight (f 00 f 00 ! 00 00 00) are not all zero, so
    // this reads as switched off.
    fake.put(HKCU, kApprovedKey, u"olvary", {windows::REG_SZ, le(u"off!")});
    EXPECT_EQ(query(), Answer(false));
}

struct EntryCase {
    const char* name;
    std::uint32_t type;
    Bytes data;
    Answer result;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryValue : public LoginEntry, public ::testing::WithParamInterface<EntryCase> {};

// Only REG_SZ and REG_EXPAND_SZ are accepted. Once the text decodes, its content is not compared
// with the settings, so another path, an empty value, or missing or extra NULs all count as
// enabled.
TEST_P(EntryValue, TypeAndText) {
    const auto& c = GetParam();
    fake.put(HKCU, kRunKey, u"olvary", {c.type, c.data});
    EXPECT_EQ(query(), c.result);
}

// Other types give E_INVALID_DATA, and a surrogate without its partner gives
// E_NO_UNICODE_TRANSLATION, even when it sits right before the terminator.
INSTANTIATE_TEST_SUITE_P(
    , EntryValue,
    ::testing::Values(
        EntryCase{"String", windows::REG_SZ, le(u"C:\\o.exe --hidden"), true},
        EntryCase{"ExpandString", windows::REG_EXPAND_SZ, le(u"%ProgramFiles%\\o.exe --hidden"), true},
        EntryCase{"AnotherPathStillCounts", windows::REG_SZ, le(u"E:\\elsewhere.exe"), true},
        EntryCase{"SeveralTrailingNuls", windows::REG_SZ, le(u"C:\\o.exe", 3), true},
        EntryCase{"NoTerminatingNul", windows::REG_SZ, le(u"C:\\o.exe", 0), true},
        EntryCase{"Empty", windows::REG_SZ, {}, true},
        EntryCase{"SurrogatePair", windows::REG_SZ, le(u"C:\\\U0001F642.exe"), true},
        EntryCase{"Dword", windows::REG_DWORD, {1, 0, 0, 0}, std::unexpected(windows::E_INVALID_DATA)},
        EntryCase{"MultiString", windows::REG_MULTI_SZ, le(u"C:\\o.exe", 2), std::unexpected(windows::E_INVALID_DATA)},
        EntryCase{"Binary", windows::REG_BINARY, le(u"C:\\o.exe"), std::unexpected(windows::E_INVALID_DATA)},
        EntryCase{"UnpairedHighSurrogate", windows::REG_SZ, le(u"C:\\\xD800x.exe"),
                  std::unexpected(windows::E_NO_UNICODE_TRANSLATION)},
        EntryCase{"UnpairedLowSurrogate", windows::REG_SZ, le(u"C:\\\xDC00.exe"),
                  std::unexpected(windows::E_NO_UNICODE_TRANSLATION)},
        EntryCase{"HighSurrogateBeforeTheNul", windows::REG_SZ, le(u"C:\\o.exe\xD83D"),
                  std::unexpected(windows::E_NO_UNICODE_TRANSLATION)}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing value, or missing Run keys altogether, reads as not enabled rather than as an error.
TEST_F(LoginEntry, QueryWithNothingRegistered) {
    EXPECT_EQ(query(), Answer(false));
    {
        SCOPED_TRACE("not even the Run keys");
        fake = test::FakeRegistry{};
        EXPECT_EQ(query(), Answer(false));
    }
    // The reset replaced the call log, so this checks the read-only access mask of the opens made
    // by the second query.
    for (const auto& call : fake.calls_of("open_key")) EXPECT_EQ(call.access, 0x20019u);
}

TEST_F(LoginEntry, QueryFailures) {
    {
        // HKLM is read first, and its error ends the query before the good HKCU value is looked
        // at.
        SCOPED_TRACE("a bad machine-wide value ends the query even with a good per-user one");
        fake.put(HKLM, kRunKey, u"olvary", {windows::REG_DWORD, {1, 0, 0, 0}});
        put_run(HKCU, expected_text);
        EXPECT_EQ(query(), std::unexpected(windows::E_INVALID_DATA));
    }
    {
        SCOPED_TRACE("the approval key cannot be read");
        fake = test::FakeRegistry{};
        fake.add_key(HKCU, kApprovedKey);
        put_run(HKCU, expected_text);
        fake.fail("open_key", HKCU, kApprovedKey, E_OTHER);
        EXPECT_EQ(query(), std::unexpected(E_OTHER));
    }
    {
        // A Run key that exists but whose value cannot be read reports the error instead of false.
        SCOPED_TRACE("the Run key cannot be read");
        fake.add_key(HKLM, kRunKey);
        fake.fail("query_value", HKLM, kRunKey, E_OTHER);
        EXPECT_EQ(query(), std::unexpected(E_OTHER));
    }
}

TEST_F(LoginEntry, DisableWithNothingRegisteredSucceeds) {
    // Removing an entry that is absent counts as success, whether the Run keys exist or not, and
    // also when machine writes are denied.
    EXPECT_TRUE(windows::disable_login_start(registry, settings));
    fake = test::FakeRegistry{};
    EXPECT_TRUE(windows::disable_login_start(registry, settings)) << "no Run keys at all";
    fake.deny_machine_writes = true;
    EXPECT_TRUE(windows::disable_login_start(registry, settings)) << "as a standard user";
}

TEST_F(LoginEntry, DisableAsStandardUserLeavesTheMachineWideEntry) {
    fake.deny_machine_writes = true;
    put_run(HKLM, expected_text);
    put_run(HKCU, expected_text);
    put_approval(HKCU, kApproved);

    // Access denied on the machine hive is tolerated, so disable removes only the per-user value.
    // The HKLM entry then keeps the query true.
    EXPECT_TRUE(windows::disable_login_start(registry, settings));
    EXPECT_TRUE(run(HKLM));
    EXPECT_FALSE(run(HKCU));
    EXPECT_TRUE(approval(HKCU)) << "approval values are never removed";
    EXPECT_EQ(query(), Answer(true));
}

TEST_F(LoginEntry, DisableElevatedRemovesBothAndKeepsApproval) {
    put_run(HKLM, expected_text);
    put_run(HKCU, expected_text);
    put_approval(HKLM, kSwitchedOff);
    EXPECT_TRUE(windows::disable_login_start(registry, settings));
    EXPECT_FALSE(run(HKLM));
    EXPECT_FALSE(run(HKCU));
    EXPECT_EQ(approval(HKLM)->data, kSwitchedOff);
    // Two opens, one Run key per hive, each with the write mask; the approval key is never opened
    // by disable.
    auto opens = fake.calls_of("open_key");
    ASSERT_EQ(opens.size(), 2u);
    for (const auto& call : opens) EXPECT_EQ(call.access, 0x20006u);
    // With no Run value left, the query is false even though a switched-off approval remains.
    EXPECT_EQ(query(), Answer(false));
}

TEST_F(LoginEntry, DisableStopsAtAMachineWideFailureOtherThanAccessDenied) {
    put_run(HKLM, expected_text);
    put_run(HKCU, expected_text);
    fake.fail("delete_value", HKLM, kRunKey, E_OTHER);
    // The machine hive is handled first, and a non-access-denied failure there stops disable
    // before the per-user value is touched.
    EXPECT_EQ(windows::disable_login_start(registry, settings), std::unexpected(E_OTHER));
    EXPECT_TRUE(run(HKCU));
}

}  // namespace
