// Helpers for the Windows tests: other processes started for real, the
// message loop pumped while they run, and `reg query` read back.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/wide.hpp"

namespace olvary::wintest {

using platform::narrow;
using platform::wide;

// The 32768-character buffer covers the longest extended-length path, and substr(0, n) drops the
// unused tail before parent_path gives the test executable's folder.
inline std::filesystem::path module_dir() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::filesystem::path(buffer.substr(0, n)).parent_path();
}

// The peer helper is expected to sit beside the test executable.
inline std::filesystem::path peer_exe() { return module_dir() / L"olvary-win-peer.exe"; }

// A host path (as the build knows it) as Wine sees it: drive Z: is "/".
inline std::filesystem::path host_path(std::string_view unix_path) {
    std::wstring text = L"Z:" + wide(unix_path);
    for (auto& c : text)
        if (c == L'/') c = L'\\';
    return text;
}

// One argument quoted for CommandLineToArgvW.
inline std::wstring quote(std::wstring_view arg) {
    // Backslashes are counted rather than copied, because their meaning depends on what follows.
    // Before a quote they are doubled and one more escapes the quote; before any other character
    // they are copied as they are. For example, a\"b becomes "a\\\"b".
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    // Every argument is quoted, so an empty argument still appears as "".
    return out + L"\"";
}

// Joins the quoted arguments with single spaces. The program path is the first element and is
// quoted like the rest.
inline std::wstring command_line(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& a : args) line += (line.empty() ? L"" : L" ") + quote(a);
    return line;
}

inline std::filesystem::path unique_temp(const std::wstring& stem) {
    // The process id and the counter keep names distinct within a run and across test processes.
    // Any leftover at that path is removed first, and errors are ignored.
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() /
               (stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return dir;
}

inline std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps every byte, CR included. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Finished {
    DWORD exit_code = 0;
    std::string output;  // standard output and error together
    // Time from just before CreateProcessW until waiting stopped.
    std::chrono::milliseconds took{0};
};

// Runs `args` in `cwd` until it ends. With `pump`, this thread's messages are
// dispatched meanwhile (it may own a window the other process talks to).
inline std::optional<Finished> run(const std::vector<std::wstring>& args, const std::filesystem::path& cwd = {},
                                   bool pump = false, DWORD timeout_ms = 60000) {
    // Output goes to an inheritable file, so the child can write freely while this thread waits,
    // with nothing to drain.
    const auto out_path = unique_temp(L"olvary-out");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return std::nullopt;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // Standard input is passed through from this process.
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    std::wstring line = command_line(args);
    const auto started = std::chrono::steady_clock::now();
    // Handle inheritance gives the child the output file, and CREATE_NO_WINDOW keeps a console
    // program from opening a console. An empty cwd starts the child in this process's current
    // directory.
    const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // The parent closes its copy whether or not the launch worked, so afterwards only the child
    // holds the file.
    CloseHandle(out);
    if (!ok) return std::nullopt;
    CloseHandle(pi.hThread);
    bool ended = false;
    while (!ended) {
        const auto waited = std::chrono::steady_clock::now() - started;
        // The time left is worked out again on every turn, because dispatching messages ends a
        // wait early. For example, with 60000 ms allowed and 1200 ms gone, the next wait is 58800
        // ms.
        const auto left = timeout_ms - std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
        if (left <= 0) break;
        // MsgWaitForMultipleObjects returns WAIT_OBJECT_0 + 1 when messages arrive for this
        // thread. They are dispatched and the wait resumes.
        const DWORD r = pump ? MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, static_cast<DWORD>(left), QS_ALLINPUT)
                             : WaitForSingleObject(pi.hProcess, static_cast<DWORD>(left));
        if (r == WAIT_OBJECT_0) {
            ended = true;
        } else if (pump && r == WAIT_OBJECT_0 + 1) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else {
            // A timeout or a failed wait stops waiting while the process has not ended.
            break;
        }
    }
    Finished result;
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (!ended) {
        // A process still running at the limit is killed with status 99, and the call returns
        // nullopt.
        TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hProcess);
        return std::nullopt;
    }
    GetExitCodeProcess(pi.hProcess, &result.exit_code);
    CloseHandle(pi.hProcess);
    // Text-mode streams write CR LF.
    for (char c : read_file(out_path))
        if (c != '\r') result.output += c;
    std::error_code ignored;
    std::filesystem::remove(out_path, ignored);
    return result;
}

// Pumps this thread's messages until `done` or the time is up.
inline bool pump_until(const std::function<bool()>& done, DWORD timeout_ms) {
    // The deadline comes from the tick count. Each turn waits at most 50 ms or the time left, so
    // done is checked again at least every 50 ms even when no message arrives.
    const auto until = GetTickCount64() + timeout_ms;
    while (!done()) {
        const auto now = GetTickCount64();
        // Returns false only at the deadline with done still false. If done is already true on
        // entry, it returns true without pumping.
        if (now >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(until - now, 50)),
                                  QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// `reg` (the system's own tool) with these arguments; its output, or nothing
// when it failed.
inline std::optional<std::string> reg_tool(const std::vector<std::wstring>& args) {
    // Runs reg.exe without pumping, and a nonzero exit status counts as a failure.
    std::vector<std::wstring> line{L"reg.exe"};
    line.insert(line.end(), args.begin(), args.end());
    auto done = run(line);
    if (!done || done->exit_code != 0) {
        // Say why, or a failing test shows only "false".
        std::fprintf(stderr, "%s: %s\n", narrow(command_line(line)).c_str(),
                     done ? ("exit " + std::to_string(done->exit_code) + ": " + done->output).c_str()
                          : "did not run or did not end");
        return std::nullopt;
    }
    return done->output;
}

struct RegLine {
    std::string type;
    std::string data;
};

// One value as `reg query KEY /v NAME` (or `/ve` for the default value)
// prints it: "    NAME    TYPE    DATA".
inline std::optional<RegLine> reg_query_value(const std::wstring& key, const std::wstring& name, bool is_default = false) {
    // /ve selects the default value, which reg prints under the name "(Default)".
    auto out = is_default ? reg_tool({L"query", key, L"/ve"}) : reg_tool({L"query", key, L"/v", name});
    if (!out) return std::nullopt;
    std::istringstream lines(*out);
    std::string line;
    const std::string shown = is_default ? "(Default)" : narrow(name);
    // Any CR or LF at the end of a line is trimmed first.
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // A value line starts with four spaces, the name, then four spaces, and every other line
        // is skipped. For example, "    Path    REG_SZ    C:\x" gives type REG_SZ and data "C:\x".
        const std::string head = "    " + shown + "    ";
        if (!line.starts_with(head)) continue;
        const std::string rest = line.substr(head.size());
        const auto gap = rest.find("    ");
        // With no further four-space gap, the whole rest is the type and data is empty.
        if (gap == std::string::npos) return RegLine{rest, ""};
        // Only the first gap splits the line, so data that contains four spaces stays whole.
        return RegLine{rest.substr(0, gap), rest.substr(gap + 4)};
    }
    return std::nullopt;
}

}  // namespace olvary::wintest
