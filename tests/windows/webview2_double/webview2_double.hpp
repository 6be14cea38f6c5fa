// A stand-in for the WebView2 runtime behind the SDK's public interfaces:
// environment, controller, web view and the event arguments the host uses.
// It records what the host asks of it and raises the runtime's events on the
// calling thread when a test says so. Completion handlers run later, from the
// thread's message queue, as the runtime's do.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>
#include <vector>

namespace webview2_double {

// What the host has asked of the runtime so far.
struct Record {
    bool environment_requested = false;
    std::wstring user_data_folder;
    bool controller_created = false;
    HWND parent = nullptr;
    std::vector<std::wstring> scripts;
    std::vector<std::wstring> navigations;
    std::vector<std::wstring> html_pages;
    std::vector<std::wstring> posted_messages;
    std::vector<std::wstring> executed_scripts;
    int reloads = 0;
    double zoom = 1.0;
    bool host_objects_allowed = true;
    bool dev_tools_enabled = true;
    bool visible = false;
    RECT bounds{};
};

Record& record();

// Forgets everything, and makes environment creation fail with `failure`
// (S_OK: succeed).
void reset(HRESULT failure = S_OK);

// The loader's entry as WebView2Loader.dll exports it.
HRESULT STDAPICALLTYPE create_environment(PCWSTR browser_folder, PCWSTR user_data_folder,
                                          ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// Events, raised synchronously; each returns what the host answered.
struct NavigationAnswer {
    bool cancelled = false;
};
NavigationAnswer navigation_starting(const std::wstring& uri, bool user_initiated);
void navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);

struct NewWindowAnswer {
    bool handled = false;
    bool new_window_given = false;
};
NewWindowAnswer new_window_requested(const std::wstring& uri, bool user_initiated);

// The reply the host posted back, if any.
std::optional<std::wstring> web_message(const std::wstring& source, const std::wstring& text);

COREWEBVIEW2_PERMISSION_STATE permission_requested(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri);

void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

struct DownloadAnswer {
    std::wstring result_path;
    bool cancelled = false;
    bool handled = false;
};
DownloadAnswer download_starting(const std::wstring& proposed_path);

// Runs the thread's queued messages until `done` holds or `ms` pass.
template <class Done>
bool pump_until(Done done, DWORD ms = 5000) {
    const ULONGLONG end = GetTickCount64() + ms;
    MSG msg;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace webview2_double
