// olvary.exe itself under Wine: its resources, its start without a WebView2
// Runtime, and (in with-double/, beside the stand-in runtime's loader) its
// run from start to the tray's Quit.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "running_program.hpp"
#include "support.hpp"

namespace {

using namespace olvary::wintest;

// Reads one string from the version resource's language-neutral Unicode table (000004b0, which is
// language 0 and code page 1200, the same pair the Translation check below expects); returns empty
// when the entry is missing or has zero length, so a missing entry fails the equality checks and
// does not crash.
std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &size) || !size) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(Program, IsAWindowed64BitProgramWithItsResources) {
    const std::string image = read_file(program());
    // The image must reach past the DOS header so that the field at 0x3C can be read.
    ASSERT_GT(image.size(), 0x200u);
    // Offset 0x3C of the DOS header holds e_lfanew, the file offset of the PE headers.
    const auto pe = *reinterpret_cast<const LONG*>(image.data() + 0x3C);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + pe);
    EXPECT_EQ(headers->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    const std::wstring path = program().wstring();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 0));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"ProductName"})
        EXPECT_EQ(version_string(info, name), L"olvary") << olvary::platform::narrow(name);
    EXPECT_EQ(version_string(info, L"FileVersion"), L"0.2.2");
    EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.2.2");
    WORD* translation = nullptr;
    UINT translation_size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &translation_size));
    ASSERT_GE(translation_size, 4u);
    EXPECT_EQ(translation[0], 0x0000);  // language-neutral
    EXPECT_EQ(translation[1], 1200);    // Unicode

    // Mapped as a data file only, so the program's code never runs and its resources can still be
    // looked up.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    // Resource type 14 is RT_GROUP_ICON and 32512 is the IDI_APPLICATION id, so the shell gets
    // this icon as the program's default.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)), nullptr) << "icon group 32512";
    // Type 24 is RT_MANIFEST, and id 1 is the manifest that a process executable uses.
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    // Resource data is not NUL-terminated, so the text is bounded by SizeofResource.
    const std::string xml(text, SizeofResource(module, manifest));
    EXPECT_NE(xml.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(xml.find("version=\"6.0.0.0\""), std::string::npos);
    FreeLibrary(module);
}

TEST(Program, AnswersHelpAndVersion) {
    auto version = run({program().wstring(), L"--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->exit_code, 0u);
    EXPECT_EQ(version->output, "olvary 0.2.2\n");
    auto help = run({program().wstring(), L"--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->exit_code, 0u);
    EXPECT_NE(help->output.find("--hidden"), std::string::npos) << help->output;
}

TEST(Program, WithoutTheRuntimeEndsNamingIt) {
    // The real loader from the SDK, and no runtime on this machine.
    auto started = run({program().wstring(), L"--hidden"});
    ASSERT_TRUE(started);
    // This status together with the message naming the runtime is what the test expects from a
    // start that finds no runtime.
    EXPECT_EQ(started->exit_code, 101u) << started->output;
    EXPECT_NE(started->output.find("WebView2 Runtime"), std::string::npos) << started->output;
}

TEST(Program, RunsHiddenHandsOverClosesToHideAndQuits) {
    // Stays running through the whole test; every later step acts on this instance's windows.
    Running first({program_with_double().wstring(), L"--hidden"});
    ASSERT_TRUE(first.started());
    HWND main = nullptr, tray = nullptr;
    ASSERT_TRUE(pump_until([&] {
        main = first.window(kMainClass);
        tray = first.window(kTrayClass);
        return main && tray;
    }, 30000)) << first.output();
    // A hidden start: the window exists, only the tray shows.
    EXPECT_FALSE(IsWindowVisible(main));

    // A second launch hands over, ends with 0 and brings the window forward.
    auto second = run({program_with_double().wstring()});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exit_code, 0u) << second->output;
    // The handover makes the first instance show its window, although it was started hidden.
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(main) != FALSE; }, 10000));

    // The close button hides; the program goes on.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !IsWindowVisible(main); }, 10000));
    // wait(0) gives no status while the process still runs.
    EXPECT_FALSE(first.wait(0));

    // A left click on the tray icon (version 4: the event in LOWORD) shows it.
    PostMessageW(tray, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONUP, 1));
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(main) != FALSE; }, 10000));

    // The tray's Quit ends it with status 0.
    const UINT quit = tray_command("quit");
    // Checked for zero first, so the posted command carries a real menu item id.
    ASSERT_NE(quit, 0u);
    PostMessageW(tray, WM_COMMAND, MAKEWPARAM(quit, 0), 0);
    auto status = first.wait(20000);
    ASSERT_TRUE(status) << first.output();
    EXPECT_EQ(*status, 0u) << first.output();
}

}  // namespace
