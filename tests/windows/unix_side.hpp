// The X side of the Wine desktop, for checks that Wine's own answers cannot
// give: Unix programs (xprop, a window manager) started from a test through
// Wine's ntdll, and the X window behind a Win32 window.
#pragma once

#include <windows.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace olvary::wintest {

// Runs a Unix command line through /bin/sh; waits for it when `wait`.
// Wine-only: ntdll's export for its own tools (winebrowser, start /unix).
inline bool unix_shell(const std::string& command, bool wait = true) {
    using Spawn = LONG(CDECL*)(char* const argv[], int wait);
    static const auto spawn = reinterpret_cast<Spawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return false;
    std::string sh = "/bin/sh", dash_c = "-c", line = command;
    char* argv[] = {sh.data(), dash_c.data(), line.data(), nullptr};
    return spawn(argv, wait ? 1 : 0) == 0;
}

// A Unix file of this run, and the same file as Wine names it.
inline std::string unix_temp(const std::string& stem) {
    static int counter = 0;
    return "/tmp/" + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// What a Unix command printed, or nothing when it could not run.
inline std::optional<std::string> unix_output(const std::string& command) {
    const std::string out = unix_temp("olvary-unix-out");
    if (!unix_shell(command + " >" + out + " 2>&1")) return std::nullopt;
    std::string text = read_file(host_path(out));
    DeleteFileW(host_path(out).c_str());
    return text;
}

// The X window that Wine made for a top-level window, 0 when none.
inline unsigned long x_window(HWND hwnd) {
    return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(GetPropW(hwnd, L"__wine_x11_whole_window")));
}

// A window property of the root window holding window ids (xprop's
// "NAME(WINDOW): window id # 0x..., 0x..."), in order.
inline std::vector<unsigned long> root_windows(const std::string& property) {
    std::vector<unsigned long> ids;
    auto out = unix_output("xprop -root " + property);
    if (!out) return ids;
    const auto hash = out->find('#');
    if (hash == std::string::npos) return ids;
    std::istringstream list(out->substr(hash + 1));
    std::string item;
    while (std::getline(list, item, ',')) {
        try {
            ids.push_back(std::stoul(item, nullptr, 16));
        } catch (...) {
        }
    }
    return ids;
}

// The window manager the X side needs for an active and a stacked window:
// openbox, started for one test and ended with it (by its own process id).
class WindowManager {
public:
    WindowManager() {
        pid_file_ = unix_temp("olvary-openbox-pid");
        unix_shell("echo $$ >" + pid_file_ + "; exec openbox --sm-disable >/dev/null 2>&1", false);
        // Running once its check window names it (a property left by an
        // earlier one names a window that is gone).
        running_ = pump_until(
            [] {
                auto name = unix_output("id=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*# //p'); "
                                        "[ -n \"$id\" ] && xprop -id \"$id\" _NET_WM_NAME");
                return name && name->find("Openbox") != std::string::npos;
            },
            15000);
    }
    ~WindowManager() {
        const std::string pid = read_file(host_path(pid_file_));
        const std::string digits = pid.substr(0, pid.find('\n'));
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
            unix_shell("kill " + digits + "; for i in $(seq 100); do kill -0 " + digits +
                       " 2>/dev/null || break; sleep 0.1; done");
        unix_shell("rm -f " + pid_file_);
    }
    bool running() const { return running_; }

private:
    std::string pid_file_;
    bool running_ = false;
};

}  // namespace olvary::wintest
