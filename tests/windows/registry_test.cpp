// The login-entry and URL-scheme algorithms on Wine's registry, read back
// with the system's own `reg` tool.
#include <gtest/gtest.h>

#include "platform/login_entry.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"
#include "windows/login_start.hpp"
#include "windows/scheme_registration.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

using wintest::reg_query_value;
using wintest::reg_tool;

const std::wstring kRun = L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kUserRun = L"HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApproved = L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::wstring kUserApproved =
    L"HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class LoginEntry : public ::testing::Test {
protected:
    // Each test its own entry name, so that tests never share values.
    state::LoginStartSettings settings{"olvary-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
                                "C:\\Program Files\\olvary\\olvary.exe", {"--hidden"}, ""};
    windows::Registry registry = system_registry();
    std::wstring name = wintest::wide(settings.entry_name);

    void TearDown() override {
        for (const auto& key : {kRun, kUserRun, kApproved, kUserApproved}) reg_tool({L"delete", key, L"/v", name, L"/f"});
    }
};

// The platform's login entry, as the start-at-login facility uses it: the
// same Run value, and the system's text for a failure.
TEST_F(LoginEntry, PlatformEntryUsesTheRunKeyAndExplainsFailures) {
    const state::LoginEntry entry = login_entry();
    EXPECT_EQ(entry.is_enabled(settings), false);
    ASSERT_TRUE(entry.enable(settings));
    EXPECT_TRUE(reg_query_value(kRun, name));
    EXPECT_EQ(entry.is_enabled(settings), true);
    ASSERT_TRUE(entry.disable(settings));
    EXPECT_FALSE(reg_query_value(kRun, name));
    EXPECT_EQ(entry.is_enabled(settings), false);

    // A Run value that is no string cannot be read as a command.
    ASSERT_TRUE(reg_tool({L"add", kRun, L"/v", name, L"/t", L"REG_DWORD", L"/d", L"1", L"/f"}));
    auto answer = entry.is_enabled(settings);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), error_text(13));  // ERROR_INVALID_DATA
    EXPECT_FALSE(answer.error().empty());
}

TEST_F(LoginEntry, EnableWritesTheRunValueThatTheQueryAndDisableSee) {
    // Wine runs programs with administrative rights: the machine-wide hive
    // takes the entry.
    ASSERT_TRUE(windows::enable_login_start(registry, settings));
    auto run = reg_query_value(kRun, name);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->type, "REG_SZ");
    EXPECT_EQ(run->data, "C:\\Program Files\\olvary\\olvary.exe --hidden");
    EXPECT_FALSE(reg_query_value(kUserRun, name)) << "nothing per user";

    // The byte count handed to the system includes the terminating NUL.
    auto key = registry.open_key(windows::Hive::LocalMachine, windows::kRunKey, KEY_READ);  // the Win32 macro
    ASSERT_TRUE(key);
    auto raw = registry.query_value(*key, std::u16string(name.begin(), name.end()));
    registry.close_key(*key);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->data.size(), (settings.command.size() + 1 + 8 + 1) * 2);

    EXPECT_EQ(windows::is_login_start_enabled(registry, settings), true);
    ASSERT_TRUE(windows::disable_login_start(registry, settings));
    EXPECT_FALSE(reg_query_value(kRun, name));
    EXPECT_EQ(windows::is_login_start_enabled(registry, settings), false);
    // Disabling with nothing anywhere succeeds.
    EXPECT_TRUE(windows::disable_login_start(registry, settings));
}

TEST_F(LoginEntry, ApprovalValueIsWrittenWhereTheKeyExistsAndAnOffMarkInEitherHiveWins) {
    ASSERT_TRUE(reg_tool({L"add", kApproved, L"/f"}));
    ASSERT_TRUE(reg_tool({L"add", kUserApproved, L"/f"}));
    ASSERT_TRUE(windows::enable_login_start(registry, settings));
    auto approval = reg_query_value(kApproved, name);
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->type, "REG_BINARY");
    EXPECT_EQ(approval->data, "020000000000000000000000");
    EXPECT_EQ(windows::is_login_start_enabled(registry, settings), true);

    // The user switched it off (per user, as the task manager would).
    ASSERT_TRUE(reg_tool({L"add", kUserApproved, L"/v", name, L"/t", L"REG_BINARY", L"/d", L"030000000102030405060708",
                          L"/f"}));
    EXPECT_EQ(windows::is_login_start_enabled(registry, settings), false);
    // Shorter than eight bytes counts as approved.
    ASSERT_TRUE(reg_tool({L"add", kUserApproved, L"/v", name, L"/t", L"REG_BINARY", L"/d", L"03", L"/f"}));
    EXPECT_EQ(windows::is_login_start_enabled(registry, settings), true);

    // Disabling leaves the approval value alone.
    ASSERT_TRUE(windows::disable_login_start(registry, settings));
    EXPECT_TRUE(reg_query_value(kApproved, name));
}

TEST_F(LoginEntry, EntryOfANonStringTypeFailsTheQueryAndAnExpandableStringCounts) {
    ASSERT_TRUE(reg_tool({L"add", kUserRun, L"/v", name, L"/t", L"REG_DWORD", L"/d", L"1", L"/f"}));
    auto answer = windows::is_login_start_enabled(registry, settings);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), 0x8007000Du);

    ASSERT_TRUE(reg_tool({L"add", kUserRun, L"/v", name, L"/t", L"REG_EXPAND_SZ", L"/d", L"x", L"/f"}));
    EXPECT_EQ(windows::is_login_start_enabled(registry, settings), true) << "REG_EXPAND_SZ counts";
}

TEST(SchemeRegistration, KeysAreWrittenUnderTheUsersClassesWithTheOrdinaryExecutablePath) {
    const windows::Registry registry = system_registry();
    const std::string scheme = "olvary-test";
    const std::wstring base = L"HKCU\\Software\\Classes\\olvary-test";
    reg_tool({L"delete", base, L"/f"});
    ASSERT_TRUE(windows::register_url_scheme(registry, scheme, "com.olvary.desktop",
                                              "\\\\?\\C:\\Program Files\\olvary\\olvary.exe"));

    struct Expected {
        std::wstring key;
        std::wstring name;  // empty: the default value
        std::string data;
    };
    const std::vector<Expected> values = {
        {base, L"", "URL:com.olvary.desktop protocol"},
        {base, L"URL Protocol", ""},
        {base + L"\\DefaultIcon", L"", "C:\\Program Files\\olvary\\olvary.exe,0"},
        {base + L"\\shell\\open\\command", L"", "\"C:\\Program Files\\olvary\\olvary.exe\" \"%1\""},
    };
    for (const auto& v : values) {
        auto got = reg_query_value(v.key, v.name, v.name.empty());
        ASSERT_TRUE(got) << wintest::narrow(v.key) << " " << wintest::narrow(v.name);
        EXPECT_EQ(got->type, "REG_SZ");
        EXPECT_EQ(got->data, v.data) << wintest::narrow(v.key);
    }
    // Written again at the next start: overwritten, nothing added.
    ASSERT_TRUE(windows::register_url_scheme(registry, scheme, "com.olvary.desktop", "C:\\olvary\\olvary.exe"));
    EXPECT_EQ(reg_query_value(base + L"\\DefaultIcon", L"", true)->data, "C:\\olvary\\olvary.exe,0");
    reg_tool({L"delete", base, L"/f"});
}

}  // namespace
}  // namespace olvary::platform
