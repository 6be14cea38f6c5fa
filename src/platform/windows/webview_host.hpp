// The webview host on Windows: the main window (a Win32 window holding a
// WebView2 controller), its page rules wired to the runtime's events, and the
// program's run loop.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "platform/windows/com_callback.hpp"
#include "url/url.hpp"
#include "window/links.hpp"
#include "window/recovery.hpp"

namespace olvary::platform {

// The loader's entry, as WebView2Loader.dll exports it; tests hand in a
// stand-in for the runtime here.
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                   ICoreWebView2EnvironmentOptions* options,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

inline constexpr wchar_t kWebView2Loader[] = L"WebView2Loader.dll";

// The loader from the program's own folder (never from the search path).
std::expected<CreateEnvironment, std::string> load_webview2_loader();

// A question put to the page by script: answered once, by the page or by its
// timer, whichever comes first; the other finds it answered.
struct PageQuestion {
    std::function<void(PageAnswer)> done;
    bool answered = false;
    void answer(PageAnswer a);
};

// Runs right after the main window is created, before it is shown.
using WindowCreatedHook = std::function<void(App&, HWND)>;
// Sees every message of the main window before the window handles it.
using WindowMessageHook = std::function<void(HWND, UINT, WPARAM, LPARAM)>;

struct Host {
    App* app = nullptr;
    const std::function<Status(App&)>* setup = nullptr;
    CreateEnvironment create_environment = nullptr;
    // Hands an address to the system; replaced by tests.
    window::OpenInBrowser open_in_browser;

    HWND main_window = nullptr;
    std::optional<url::Url> web_app;
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2> webview;
    // Loads asked for before the view exists wait for it.
    std::string pending_navigation;
    bool first_load_done = false;
    std::vector<std::function<void()>> first_load_actions;
    std::vector<WindowCreatedHook> created_hooks;
    std::vector<WindowMessageHook> message_hooks;
    // How the hidden main window is shown the next time. Win32 maximises a
    // window only by showing it: a maximise asked for while it is hidden
    // waits here for the first show.
    int next_show = SW_SHOW;

    // Whether the top-level document may be asked things: one is loaded
    // (not the program's own error page, not a page whose process went), no
    // load asked of the runtime is still to start, and the navigation that
    // started last has completed.
    bool page_loaded = false;
    bool navigation_asked = false;
    std::optional<UINT64> loading_navigation;
    // Open questions by the main window's timer that bounds them.
    std::map<UINT_PTR, std::shared_ptr<PageQuestion>> page_questions;
    UINT_PTR next_question = 0;

    window::CrashLimit crashes;
    window::RetrySchedule retries;
    window::LaunchPace new_window_pace;
    bool showing_error_page = false;
    double zoom = 1.0;

    bool quitting = false;
    int status = 0;
    // Why start-up failed; the run ends with it.
    std::optional<std::string> failure;
};

// Fills app.find_window and app.request_quit.
void install_host(App& app, Host& host);

// Builds the main window and starts the runtime for it.
Status create_webview_window(App& app, const url::Url& web_app, bool hidden);

void add_window_created_hook(App& app, WindowCreatedHook hook);
void add_window_message_hook(App& app, WindowMessageHook hook);

// Shows the hidden main window as `next_show` says; a shown one stays as it is.
void show_main_window_now(Host& host);

// Ends the run: exit request and exit announced, then the loop left.
void request_quit(Host& host, int status);

// Ends the run as a failed start-up with this message.
void fail_start(Host& host, const std::string& message);

// Runs the start-up sequence and the event loop; returns the exit status.
int run(App& app, const std::function<Status(App&)>& setup, CreateEnvironment create_environment);

// The same with a host made by the caller (tests keep a hold on it).
int run(Host& host, const std::function<Status(App&)>& setup);

}  // namespace olvary::platform
