// A stand-in for the WebView2 runtime behind the SDK's public interfaces:
// environment, controller, web view and the event arguments the host uses.
// It records what the host asks of it and raises the runtime's events on the
// calling thread when a test says so. Completion handlers run later, from the
// thread's message queue, as the runtime's do.
//
// Built as the program's WebView2Loader.dll, it is driven from the test's
// process instead: with OLVARY_WEBVIEW2_DOUBLE_LOG naming a file, it writes
// there what the program asked of the page (one line each: "navigate URI",
// "execute SCRIPT", "post TEXT", and "loaded URI" when it finished a load
// for the test), and a hidden window of class kControlClass
// takes the page's side over WM_COPYDATA (the Control codes).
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

inline constexpr wchar_t kControlClass[] = L"webview2-double-control";
inline constexpr wchar_t kLogVariable[] = L"OLVARY_WEBVIEW2_DOUBLE_LOG";
enum Control : ULONG_PTR {
    // The page posts a message: "SOURCE\nTEXT" in UTF-16.
    kPostMessage = 1,
    // The address asked last starts and completes loading (no data).
    kFinishLoad = 2,
    // Scripts answer with this JSON from now on (UTF-16).
    kScriptAnswer = 3,
};

// How the page answers ExecuteScript: the completion handler's error code
// and JSON result, or no answer at all (silent).
struct ScriptAnswer {
    HRESULT status = S_OK;
    std::wstring json = L"null";
    bool silent = false;
};
void answer_scripts(const ScriptAnswer& answer);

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
