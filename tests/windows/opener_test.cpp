// ShellExecuteW of an https address reaches the registered handler (a stub
// browser that records its arguments) unchanged.
#include <gtest/gtest.h>

#include "platform/windows/opener.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

TEST(Opener, HttpsAddressReachesTheDefaultHandlerUnchanged) {
    // Wine's HKEY_CLASSES_ROOT shows the machine's classes only.
    const std::wstring command_key = L"HKLM\\Software\\Classes\\https\\shell\\open\\command";
    const auto before = wintest::reg_query_value(command_key, L"", true);
    const auto out = wintest::unique_temp(L"olvary-browser") += L".txt";
    const std::wstring command = wintest::quote(wintest::peer_exe().wstring()) + L" record " +
                                 wintest::quote(out.wstring()) + L" \"%1\"";
    ASSERT_TRUE(wintest::reg_tool({L"add", command_key, L"/ve", L"/d", command, L"/f"}));

    const std::string url = "https://example.test/l\xC3\xA4ndchen/a%20b?q=x+y&z=%C3%A9#top";
    EXPECT_TRUE(shell_open(url));
    const bool recorded = wintest::pump_until([&] { return wintest::read_file(out).find('\n') != std::string::npos; }, 20000);

    if (before) wintest::reg_tool({L"add", command_key, L"/ve", L"/d", wintest::wide(before->data), L"/f"});
    ASSERT_TRUE(recorded) << "the stub browser was not started";
    EXPECT_EQ(wintest::read_file(out), url + "\n");
}

}  // namespace
}  // namespace olvary::platform
