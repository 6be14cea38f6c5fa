// olvary.exe started for real by a test, and what the tests read of it: its
// windows by class, its tray menu's commands, its exit status and output.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "tray/tray_menu.hpp"

namespace olvary::wintest {

// Path of the built program as the build knows it, turned by host_path into its Z: drive form.
inline std::filesystem::path program() { return host_path(OLVARY_EXE); }
// The copy beside the stand-in runtime's loader, so that the window exists.
inline std::filesystem::path program_with_double() { return host_path(OLVARY_EXE_WITH_DOUBLE); }

// A started copy of the program, ended when the test is done.
class Running {
public:
    // Starts the program with its standard output and error both going to one fresh temporary
    // file. If CreateProcessW fails, process_ stays null and started() reports false.
    explicit Running(const std::vector<std::wstring>& args) {
        out_path_ = unique_temp(L"olvary-run");
        // The handle must be inheritable, and CreateProcessW is passed TRUE for inheritance, so
        // that the child gets its own copy of the output file.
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
        // The parent closes its copy as soon as the launch is done, so only the child holds the
        // file open for writing.
        CloseHandle(out);
    }
    ~Running() {
        if (process_) {
            // A zero wait only tests whether the process is alive: a copy still running when the
            // test ends is killed with status 99, then its handle is closed and the output file
            // deleted.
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
                    // Returning FALSE makes EnumWindows stop at this match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    // Waits up to ms for the process to end and returns its exit code. Returns nullopt when the
    // process is still running at the timeout.
    std::optional<DWORD> wait(DWORD ms) {
        if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    // The file was created with read sharing, so this can be called while the program is still
    // writing to it.
    std::string output() const { return read_file(out_path_); }

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::filesystem::path out_path_;
};

inline constexpr wchar_t kMainClass[] = L"com.olvary.desktop-main";
inline constexpr wchar_t kTrayClass[] = L"com.olvary.desktop-tray";

// Numbers the items of tray_menu(false) from 100 in menu order, and separators take no number. The
// first non-separator item gives 100 and the next 101, even with a separator between them. Returns
// 0 for an id not in the menu.
inline UINT tray_command(std::string_view id) {
    UINT command = 100;
    for (const auto& item : olvary::tray::tray_menu(false)) {
        if (item.kind == olvary::tray::MenuItemKind::Separator) continue;
        if (item.id == id) return command;
        ++command;
    }
    return 0;
}

}  // namespace olvary::wintest
