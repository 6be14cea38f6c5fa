// olvary.exe itself under Wine: its resources, its start without a WebView2
// Runtime, and (in with-double/, beside the stand-in runtime's loader) its
// run from start to the tray's Quit.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "support.hpp"
#include "tray/tray_menu.hpp"

namespace {

using namespace olvary::wintest;

std::filesystem::path program() { return host_path(OLVARY_EXE); }
std::filesystem::path program_with_double() { return host_path(OLVARY_EXE_WITH_DOUBLE); }

std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &size) || !size) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(Program, IsAWindowed64BitProgramWithItsResources) {
    const std::string image = read_file(program());
    ASSERT_GT(image.size(), 0x200u);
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

    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)), nullptr) << "icon group 32512";
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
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
    EXPECT_EQ(started->exit_code, 101u) << started->output;
    EXPECT_NE(started->output.find("WebView2 Runtime"), std::string::npos) << started->output;
}

// A started copy of the program, ended when the test is done.
class Running {
public:
    explicit Running(const std::vector<std::wstring>& args) {
        out_path_ = unique_temp(L"olvary-run");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileW(out_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        PROCESS_INFORMATION pi{};
        std::wstring line = command_line(args);
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
            pid_ = pi.dwProcessId;
        }
        CloseHandle(out);
    }
    ~Running() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        std::error_code ignored;
        std::filesystem::remove(out_path_, ignored);
    }
    bool started() const { return process_ != nullptr; }
    // The process's top-level window of this class.
    HWND window(const wchar_t* window_class) const {
        struct Search {
            DWORD pid;
            const wchar_t* cls;
            HWND found;
        } search{pid_, window_class, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                wchar_t cls[128];
                if (pid == s->pid && GetClassNameW(hwnd, cls, 128) && std::wstring(cls) == s->cls) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    std::optional<DWORD> wait(DWORD ms) {
        if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    std::string output() const { return read_file(out_path_); }

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::filesystem::path out_path_;
};

constexpr wchar_t kMainClass[] = L"com.olvary.desktop-main";
constexpr wchar_t kTrayClass[] = L"com.olvary.desktop-tray";

UINT tray_command(std::string_view id) {
    UINT command = 100;
    for (const auto& item : olvary::tray::tray_menu(false)) {
        if (item.kind == olvary::tray::MenuItemKind::Separator) continue;
        if (item.id == id) return command;
        ++command;
    }
    return 0;
}

TEST(Program, RunsHiddenHandsOverClosesToHideAndQuits) {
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
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(main) != FALSE; }, 10000));

    // The close button hides; the program goes on.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !IsWindowVisible(main); }, 10000));
    EXPECT_FALSE(first.wait(0));

    // A left click on the tray icon (version 4: the event in LOWORD) shows it.
    PostMessageW(tray, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONUP, 1));
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(main) != FALSE; }, 10000));

    // The tray's Quit ends it with status 0.
    const UINT quit = tray_command("quit");
    ASSERT_NE(quit, 0u);
    PostMessageW(tray, WM_COMMAND, MAKEWPARAM(quit, 0), 0);
    auto status = first.wait(20000);
    ASSERT_TRUE(status) << first.output();
    EXPECT_EQ(*status, 0u) << first.output();
}

}  // namespace
