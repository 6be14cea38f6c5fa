/*
 * Keeps one running copy per identifier. try_claim_instance creates a named mutex that it owns
 * from the start, and the first copy also creates a hidden window. That window's procedure decodes
 * WM_COPYDATA payloads and passes each forwarded launch to the handler. A later copy finds the
 * window by class and title, sends its working directory and arguments with SendMessageTimeoutW,
 * and exits. The handler lives in a ReceiverContext, which is attached to the window through
 * GWLP_USERDATA from WM_CREATE until WM_DESTROY frees it.
 */
#include "platform/windows/single_instance.hpp"

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/windows/wide.hpp"

namespace olvary::platform {

namespace {

struct ReceiverContext {
    ForwardedLaunchHandler handler;
};

LRESULT CALLBACK receiver_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        // lpCreateParams is the ReceiverContext passed to CreateWindowExW; storing it here makes
        // it reachable before any WM_COPYDATA can arrive.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_DESTROY:
        // Clears the slot and gets the old pointer in one step, so any message that comes after
        // sees null rather than freed memory.
        delete reinterpret_cast<ReceiverContext*>(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0));
        return 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        auto* context = reinterpret_cast<ReceiverContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // A nonzero result reports the message as handled, which also makes the sender's
        // SendMessageTimeoutW return nonzero.
        if (!data || !context) return 1;
        // lpData is valid only during this call, so the payload is decoded before the procedure
        // returns; a null lpData becomes an empty payload.
        const std::string_view payload =
            data->lpData ? std::string_view(static_cast<const char*>(data->lpData), data->cbData) : std::string_view();
        // Other tags are answered and have no effect.
        if (auto launch = instance::decode_forwarded_launch(static_cast<std::uint32_t>(data->dwData), payload))
            if (context->handler) context->handler(*launch);
        return 1;
    }
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
    const std::wstring id = wide(identifier);
    return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

std::optional<InstanceGuard> try_claim_instance(std::string_view identifier, ForwardedLaunchHandler handler) {
    const InstanceNames names = instance_names(identifier);
    // Because bInitialOwner is TRUE, the calling thread owns the mutex until release_instance. If
    // the name already exists, the call still returns a handle and sets ERROR_ALREADY_EXISTS,
    // which the check below reads.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex) CloseHandle(mutex);
        return std::nullopt;
    }
    // A failed creation also makes this the running copy: refusing to start
    // would be worse than two copies.
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = receiver_proc;
    wc.hInstance = module;
    wc.lpszClassName = names.window_class.c_str();
    RegisterClassExW(&wc);  // a failure shows as a window that later launches do not find
    auto context = std::make_unique<ReceiverContext>(ReceiverContext{std::move(handler)});
    // Created with no parent, so FindWindowW in a later copy can find it by class and title; the
    // extended styles keep it off the taskbar, never activated and transparent to clicks.
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                  names.window_class.c_str(), names.window_title.c_str(), 0, 0, 0, 0, 0, nullptr,
                                  nullptr, module, context.get());
    if (window) {
        context.release();  // freed by WM_DESTROY
        SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    }
    // The guard is returned even when the mutex or the window is null; release_instance checks
    // each of them.
    return InstanceGuard{mutex, window};
}

void release_instance(InstanceGuard& guard) {
    if (guard.mutex) {
        ReleaseMutex(guard.mutex);
        CloseHandle(guard.mutex);
        guard.mutex = nullptr;
    }
    if (guard.window) {
        DestroyWindow(guard.window);
        guard.window = nullptr;
    }
}

void warn_to_stderr(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

ForwardOutcome forward_launch(std::string_view identifier, const instance::ForwardedLaunch& launch, const Warn& warn,
                              const ForwardTiming& timing) {
    const InstanceNames names = instance_names(identifier);
    HWND target = nullptr;
    // With the default timing, 40 tries 25 ms apart give the running copy about 1000 ms to create
    // its window; the warning below reports that product.
    for (int attempt = 0; attempt < timing.attempts; ++attempt) {
        target = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
        if (target) break;
        Sleep(static_cast<DWORD>(timing.wait_ms));
    }
    if (!target) {
        if (warn)
            warn("single_instance detected an existing instance mutex, but the target window was not found within " +
                 std::to_string(timing.attempts * timing.wait_ms) + "ms");
        return ForwardOutcome::WindowNotFound;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    // Lets the running copy bring its window to the front, which Windows otherwise blocks for a
    // process that is not in the foreground.
    if (pid != 0) AllowSetForegroundWindow(pid);

    const std::string payload = instance::encode_forwarded_launch(launch);
    COPYDATASTRUCT data{};
    data.dwData = instance::kTagNulSeparated;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<char*>(payload.data());
    // Cleared so that the error read after a failed send comes from this call and not from an
    // earlier one.
    SetLastError(0);
    // Blocks until the receiver's procedure returns or timeout_ms passes. The payload must stay
    // alive until then, because WM_COPYDATA hands it to the receiver during the call.
    const LRESULT sent = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                                             timing.timeout_ms, nullptr);
    if (sent == 0) {
        const DWORD error = GetLastError();
        if (warn)
            warn("single_instance failed to forward arguments to the running instance within " +
                 std::to_string(timing.timeout_ms) + "ms (error " + std::to_string(error) + ")");
        return ForwardOutcome::SendFailed;
    }
    return ForwardOutcome::Delivered;
}

instance::ForwardedLaunch current_launch() {
    instance::ForwardedLaunch launch;
    // The first call gives the buffer size including the terminating NUL. got < need confirms that
    // the directory's length did not change between the two calls.
    if (DWORD need = GetCurrentDirectoryW(0, nullptr); need > 0) {
        std::wstring cwd(need, L'\0');
        const DWORD got = GetCurrentDirectoryW(need, cwd.data());
        if (got > 0 && got < need) launch.cwd = narrow(std::wstring_view(cwd.data(), got));
    }
    int argc = 0;
    // CommandLineToArgvW splits the command line by the shell's quoting rules, and the program's
    // own name is included as the first argument.
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 0; i < argc; ++i) launch.args.push_back(narrow(argv[i]));
        LocalFree(argv);
    }
    return launch;
}

InstanceGuard claim_single_instance(std::string_view identifier, ForwardedLaunchHandler handler,
                                    const std::function<void()>& before_exit) {
    // First copy: the caller keeps the guard for the life of the process.
    if (auto guard = try_claim_instance(identifier, std::move(handler))) return *guard;
    forward_launch(identifier, current_launch());
    if (before_exit) before_exit();
    // Reached only in a later copy; the forwarding outcome does not change the exit status.
    ExitProcess(0);
}

}  // namespace olvary::platform
