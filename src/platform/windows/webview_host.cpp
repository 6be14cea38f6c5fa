/*
 * Hosts the main window around a WebView2 view and runs the thread's message loop. `run` builds
 * the config, starts each facility, creates a hidden host window and posts it a ready message, so
 * the setup step runs from inside the loop. `create_webview_window` makes the main window and
 * starts an asynchronous chain: environment, then controller, then the event subscriptions and the
 * first navigation. The shared `Host` keeps the navigation flags (`navigation_asked`,
 * `loading_navigation`, `page_loaded`, `showing_error_page`) that decide when `ask_in_page` may
 * question the page. Timers on the main window carry load retries and question deadlines, and
 * `request_quit` or `fail_start` end the loop.
 */
#include "platform/windows/webview_host.hpp"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "app/acl.hpp"
#include "app/assets.hpp"
#include "app/config.hpp"
#include "app/identity.hpp"
#include "platform/main_window.hpp"
#include "platform/windows/downloads.hpp"
#include "platform/windows/opener.hpp"
#include "platform/windows/wide.hpp"
#include "window/command_bridge.hpp"
#include "window/main_window.hpp"
#include "window/zoom.hpp"
#include "windows/webview.hpp"

namespace olvary::platform {

namespace {

// Registered in create_webview_window; an existing class of this name is accepted there.
constexpr wchar_t kMainWindowClass[] = L"com.olvary.desktop-main";
constexpr wchar_t kHostWindowClass[] = L"com.olvary.desktop-host";
// Posted once by run before its loop. The host window's handler announces Ready and runs the setup
// step.
constexpr UINT kReadyMessage = WM_APP + 20;
// One-shot timer on the main window for the error page's automatic retry. Question timers start at
// kFirstQuestionTimer, so the two kinds never share an id.
constexpr UINT_PTR kRetryTimer = 1;
// The timers of questions put to the page: this one and those above it.
constexpr UINT_PTR kFirstQuestionTimer = 0x100;
// The status of a run that could not start or set up.
constexpr int kFailureStatus = 101;
// The application icon's resource.
constexpr int kIconResource = 32512;

// Logical pixels of the window's inner size and its minimum.
constexpr int kWidth = 1100, kHeight = 780, kMinWidth = 420, kMinHeight = 480;

// Scripts for every document of the top-level frame, in this order: the page
// side of the bridge, its relay to the runtime's message channel, the page
// bridge and the notification shim.
constexpr const char* kPageScripts[] = {"host-bridge.js", "webview2-relay.js", "page-bridge.js",
                                        "page-notifications.js"};

// Null until WM_NCCREATE stores the pointer. Messages sent before it, such as the first
// WM_GETMINMAXINFO, get only default processing.
Host* host_of(HWND hwnd) { return reinterpret_cast<Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Calls each facility's on_event in vector order and skips those that have none.
void announce(App& app, RunEvent event) {
    for (Facility& f : app.facilities)
        if (f.on_event) f.on_event(app, event);
}

// Copies a string the runtime allocated, then frees it with CoTaskMemFree, so the raw pointer must
// not be used again. A null pointer gives an empty string.
std::wstring take_string(LPWSTR text) {
    std::wstring out = text ? text : L"";
    if (text) CoTaskMemFree(text);
    return out;
}

// Falls back to 96 when there is no window or GetDpiForWindow returns 0.
UINT dpi_of(HWND hwnd) {
    const UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
    return dpi ? dpi : 96;
}

// MulDiv rounds the result: 420 logical pixels at 144 dpi give 630.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

// Makes the view fill the client area. It is a no-op until both the controller and the window
// exist; it is called on WM_SIZE and once when the controller arrives.
void fit_view(Host& host) {
    if (!host.controller || !host.main_window) return;
    RECT bounds{};
    GetClientRect(host.main_window, &bounds);
    host.controller->put_Bounds(bounds);
}

// A load asked of the runtime: the page is not to be asked anything until
// its navigation has started and completed.
void load_in_view(Host& host, const std::string& address) {
    // Set before Navigate, so page_settled turns false from the moment the load is asked until
    // NavigationStarting hands over to loading_navigation.
    host.navigation_asked = true;
    host.webview->Navigate(wide(address).c_str());
}

// Takes the view explicitly because the process-failure handler reloads the sender it was given.
void reload_view(Host& host, ICoreWebView2* view) {
    host.navigation_asked = true;
    view->Reload();
}

// Before the view exists, only the latest address is kept; on_controller loads it after the start
// page.
void navigate_view(Host& host, const std::string& address) {
    if (!host.webview) {
        host.pending_navigation = address;
        return;
    }
    load_in_view(host, address);
}

// The web app's address joined with "/app"; when the join gives nothing, the web app's own
// address.
std::string start_address(const Host& host) {
    auto joined = url::join(*host.web_app, "/app");
    return joined ? joined->href() : host.web_app->href();
}

// The retry button on the page points at the start address. showing_error_page makes the next
// completion count as the error page's own, and page_loaded stays false so questions are refused.
// SetTimer with the same id replaces any pending retry, so at most one is waiting.
void show_error_page(Host& host, window::LoadFailure failure, const std::string& address, int http_status = 0) {
    if (!host.webview) return;
    const std::string retry = start_address(host);
    const std::string page = window::error_page_html(failure, address, retry, http_status);
    host.showing_error_page = true;
    host.page_loaded = false;
    host.navigation_asked = true;
    host.webview->NavigateToString(wide(page).c_str());
    // The page's own button retries at once; this timer retries on its own.
    SetTimer(host.main_window, kRetryTimer, static_cast<UINT>(host.retries.next().count()), nullptr);
}

// Certificate errors map to Insecure and the network errors to their kinds. Any status not listed
// gives no error page.
std::optional<window::LoadFailure> load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return window::LoadFailure::Insecure;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return window::LoadFailure::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return window::LoadFailure::HostNotFound;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return window::LoadFailure::Unreachable;
    // A cancelled load is the navigation rule's doing, or the user's.
    default: return std::nullopt;
    }
}

// Runs at the first completed navigation, which can be the error page's. The list is moved out
// before the loop, so actions queued after this point are never run here.
void run_first_load_actions(Host& host) {
    if (host.first_load_done) return;
    host.first_load_done = true;
    auto actions = std::move(host.first_load_actions);
    host.first_load_actions.clear();
    for (auto& action : actions) action();
}

// The runtime's answer to one key press; true when the window handled it.
bool on_view_key(Host& host, UINT key) {
    // GetKeyState sets the high bit, which makes the value negative, while a key is down.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
    // The zoom cases break to the shared put_ZoomFactor below; every other case returns directly.
    switch (windows::view_key(key, ctrl, shift, alt)) {
    case windows::ViewKey::ZoomIn: host.zoom = window::zoom_in(host.zoom); break;
    case windows::ViewKey::ZoomOut: host.zoom = window::zoom_out(host.zoom); break;
    case windows::ViewKey::ZoomReset: host.zoom = window::kDefaultZoom; break;
    case windows::ViewKey::Reload:
        if (host.webview) reload_view(host, host.webview.get());
        return true;
    case windows::ViewKey::Close: PostMessageW(host.main_window, WM_CLOSE, 0, 0); return true;
    case windows::ViewKey::Quit: request_quit(host, 0); return true;
    case windows::ViewKey::None: return false;
    }
    // host.zoom changes even without a controller, and the next zoom key applies the whole value.
    if (host.controller) host.controller->put_ZoomFactor(host.zoom);
    return true;
}

// A URI that can't be read lets the navigation proceed and leaves the flags as they are. Otherwise
// navigation_asked clears even when the rule then cancels the load, and only allowed loads are
// recorded in loading_navigation.
HRESULT on_navigation_starting(Host& host, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    const std::string target = narrow(take_string(raw));
    host.navigation_asked = false;
    // Reported for the top-level frame only: the rule applies as it stands.
    if (window::decide_navigation(*host.web_app, target, host.open_in_browser) == window::NavigationDecision::Cancel) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // The id lets note_completed ignore completions of navigations that a later one replaced.
    UINT64 id = 0;
    args->get_NavigationId(&id);
    host.loading_navigation = id;
    return S_OK;
}

HRESULT on_new_window(Host& host, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a new view: the runtime opens no window.
    args->put_Handled(TRUE);
    // put_Handled comes first, so even a request whose address can't be read opens no window.
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    const std::string address = narrow(take_string(raw));
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    // A user's click opens its address; a script's own window.open is paced
    // as everywhere: a few at once, then one a second.
    if (user || host.new_window_pace.allow(window::LaunchPace::Clock::now()))
        window::refuse_new_window(address, host.open_in_browser);
    return S_OK;
}

// Reads the sender's origin, then the text. bridge_message wraps the text with the origin; when it
// can't, the raw text goes to the handler, which refuses it. Every string message gets a reply,
// posted back to the same view.
HRESULT on_web_message(Host& host, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw_source = nullptr, raw_text = nullptr;
    if (FAILED(args->get_Source(&raw_source))) return S_OK;
    const std::string source = narrow(take_string(raw_source));
    // Anything but a string is no call.
    if (FAILED(args->TryGetWebMessageAsString(&raw_text))) return S_OK;
    const std::string text = narrow(take_string(raw_text));
    auto message = windows::bridge_message(text, source);
    // A message too long to wrap is refused as too long, with its id.
    const std::string reply = window::handle_bridge_message(*host.app, window::kMainWindowLabel, message ? *message : text);
    sender->PostWebMessageAsString(wide(reply).c_str());
    return S_OK;
}

// Only the render process ending or hanging is acted on. When crashes.record returns true for this
// crash, the Crashed error page replaces the reload.
HRESULT on_process_failed(Host& host, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // The whole runtime is gone with its views: nothing left to reload.
        std::fputs("olvary: the WebView2 Runtime ended\n", stderr);
        std::fflush(stderr);
        return S_OK;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        return S_OK;
    // Its document is gone, or cannot answer, until the next load completes.
    host.page_loaded = false;
    if (host.crashes.record(window::Clock::now())) {
        show_error_page(host, window::LoadFailure::Crashed, start_address(host));
        return S_OK;
    }
    reload_view(host, sender);
    return S_OK;
}

// What a completed navigation leaves for questions to the page. One that a
// later navigation replaced changes nothing; a cancelled one leaves the
// document that was there.
void note_completed(Host& host, ICoreWebView2NavigationCompletedEventArgs* args, bool ok,
                    COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // With no navigation recorded, any completion is taken. A cancelled failure leaves page_loaded
    // as it was.
    UINT64 id = 0;
    args->get_NavigationId(&id);
    if (host.loading_navigation && *host.loading_navigation != id) return;
    host.loading_navigation.reset();
    if (host.showing_error_page)
        host.page_loaded = false;
    else if (ok)
        host.page_loaded = true;
    else if (status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
        host.page_loaded = false;
}

// note_completed runs first, while showing_error_page still marks the error page's own completion.
// After a success the retry timer stops and the retry delay is reset. A mapped failure shows the
// error page for the web app's address, not the failed one; an unmapped failure changes nothing
// else.
HRESULT on_navigation_completed(Host& host, ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL ok = FALSE;
    args->get_IsSuccess(&ok);
    COREWEBVIEW2_WEB_ERROR_STATUS status{};
    if (!ok) args->get_WebErrorStatus(&status);
    note_completed(host, args, ok, status);
    if (host.showing_error_page) {
        // The error page itself finished; its retry timer runs.
        host.showing_error_page = false;
        run_first_load_actions(host);
        return S_OK;
    }
    if (ok) {
        KillTimer(host.main_window, kRetryTimer);
        host.retries.reset();
        run_first_load_actions(host);
        return S_OK;
    }
    if (auto failure = load_failure_of(status)) show_error_page(host, *failure, host.web_app->href());
    return S_OK;
}

HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    // Pages get no permission of the runtime's: notifications go through the
    // bridge, nothing else is used.
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
}

// Registered in kPageScripts order, so the runtime runs them in that order on each new document. A
// missing asset is skipped without notice.
void add_page_scripts(ICoreWebView2* view) {
    for (const char* name : kPageScripts) {
        auto text = embedded_asset(name);
        if (!text) continue;
        view->AddScriptToExecuteOnDocumentCreated(wide(*text).c_str(), nullptr);
    }
}

// When the settings can't be read, the runtime's defaults stay. Web messages must stay on because
// the bridge uses them.
void configure_settings(ICoreWebView2* view) {
    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings) return;
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsScriptEnabled(TRUE);
}

// Any failure here ends the run through fail_start. The callback only lends `controller`; the
// AddRef gives host.controller its own reference.
HRESULT on_controller(Host& host, HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        fail_start(host, "couldn't start olvary: " + windows::webview_start_failure(static_cast<std::uint32_t>(result)));
        return S_OK;
    }
    controller->AddRef();
    host.controller = ComRef<ICoreWebView2Controller>(controller);
    ICoreWebView2* view = nullptr;
    if (FAILED(controller->get_CoreWebView2(&view)) || !view) {
        fail_start(host, "couldn't start olvary: the WebView2 Runtime gave no web view");
        return S_OK;
    }
    host.webview = ComRef<ICoreWebView2>(view);
    fit_view(host);
    controller->put_IsVisible(TRUE);
    configure_settings(view);
    add_page_scripts(view);

    // Every handler holds this raw pointer, so the Host must outlive the view; run drops the view
    // and the controller before it returns.
    Host* h = &host;
    EventRegistrationToken token{};
    // Adds the handler, then drops the local reference, leaving the runtime's. The token is
    // overwritten by each add and not kept.
    auto subscribe = [&](auto* handler, auto add) {
        add(handler, &token);
        handler->Release();
    };
    subscribe(make_callback<ICoreWebView2NavigationStartingEventHandler>(
                  IID_ICoreWebView2NavigationStartingEventHandler,
                  [h](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) { return on_navigation_starting(*h, a); }),
              [view](auto* handler, EventRegistrationToken* t) { return view->add_NavigationStarting(handler, t); });
    subscribe(make_callback<ICoreWebView2NavigationCompletedEventHandler>(
                  IID_ICoreWebView2NavigationCompletedEventHandler,
                  [h](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) { return on_navigation_completed(*h, a); }),
              [view](auto* handler, EventRegistrationToken* t) { return view->add_NavigationCompleted(handler, t); });
    subscribe(make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
                  IID_ICoreWebView2NewWindowRequestedEventHandler,
                  [h](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) { return on_new_window(*h, a); }),
              [view](auto* handler, EventRegistrationToken* t) { return view->add_NewWindowRequested(handler, t); });
    subscribe(make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
                  IID_ICoreWebView2WebMessageReceivedEventHandler,
                  [h](ICoreWebView2* s, ICoreWebView2WebMessageReceivedEventArgs* a) { return on_web_message(*h, s, a); }),
              [view](auto* handler, EventRegistrationToken* t) { return view->add_WebMessageReceived(handler, t); });
    subscribe(make_callback<ICoreWebView2PermissionRequestedEventHandler>(
                  IID_ICoreWebView2PermissionRequestedEventHandler,
                  [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* a) { return on_permission(a); }),
              [view](auto* handler, EventRegistrationToken* t) { return view->add_PermissionRequested(handler, t); });
    subscribe(make_callback<ICoreWebView2ProcessFailedEventHandler>(
                  IID_ICoreWebView2ProcessFailedEventHandler,
                  [h](ICoreWebView2* s, ICoreWebView2ProcessFailedEventArgs* a) { return on_process_failed(*h, s, a); }),
              [view](auto* handler, EventRegistrationToken* t) { return view->add_ProcessFailed(handler, t); });
    subscribe(make_callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                  IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                  [h](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* a) {
                      COREWEBVIEW2_KEY_EVENT_KIND kind{};
                      UINT key = 0;
                      a->get_KeyEventKind(&kind);
                      a->get_VirtualKey(&key);
                      // Only key-down and system key-down (the Alt combinations) reach
                      // on_view_key; Handled keeps the page from seeing a key the window used.
                      if ((kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                           kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) &&
                          on_view_key(*h, key))
                          a->put_Handled(TRUE);
                      return S_OK;
                  }),
              [controller](auto* handler, EventRegistrationToken* t) {
                  return controller->add_AcceleratorKeyPressed(handler, t);
              });
    install_downloads(host, view);

    // A pending deep link such as a shortcut's address is loaded right after the start page and
    // replaces it. When the pending address equals the start page, only one load is asked.
    const std::string first = host.pending_navigation.empty() ? start_address(host) : host.pending_navigation;
    host.pending_navigation.clear();
    // The start page is asked for first, so that a deep link waiting for the
    // view replaces it as on a running window.
    load_in_view(host, start_address(host));
    if (first != start_address(host)) load_in_view(host, first);
    return S_OK;
}

// Starts the controller for the main window. The local reference to the handler is dropped at
// once, and a failure, whether reported now or in the callback, ends the run through fail_start.
HRESULT on_environment(Host& host, HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        fail_start(host, "couldn't start olvary: " + windows::webview_start_failure(static_cast<std::uint32_t>(result)));
        return S_OK;
    }
    Host* h = &host;
    auto* done = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [h](HRESULT r, ICoreWebView2Controller* c) { return on_controller(*h, r, c); });
    const HRESULT started = environment->CreateCoreWebView2Controller(host.main_window, done);
    done->Release();
    if (FAILED(started))
        fail_start(host, "couldn't start olvary: " + windows::webview_start_failure(static_cast<std::uint32_t>(started)));
    return S_OK;
}

// Stores the Host passed as the create parameter. Message hooks see every message before the
// switch, including the WM_CLOSE it ends.
LRESULT CALLBACK main_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Host* host = host_of(hwnd);
    if (host) {
        for (auto& hook : host->message_hooks) hook(hwnd, msg, wparam, lparam);
        switch (msg) {
        case WM_CLOSE:
            // Closing hides: only the tray's Quit ends the program.
            ShowWindow(hwnd, SW_HIDE);
            return 0;
        case WM_SIZE:
            fit_view(*host);
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const UINT dpi = dpi_of(hwnd);
            // The logical minimum is scaled to the window's current dpi, then grown by the frame,
            // so 420×480 limits the client area.
            RECT frame{0, 0, scaled(kMinWidth, dpi), scaled(kMinHeight, dpi)};
            AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
            info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
            return 0;
        }
        case WM_TIMER:
            // The timer is one-shot: it is killed, then the start page is loaded, but only if the
            // view exists.
            if (wparam == kRetryTimer) {
                KillTimer(hwnd, kRetryTimer);
                if (host->webview) load_in_view(*host, start_address(*host));
                return 0;
            }
            // The deadline passed first: the question is copied out before erase drops the map's
            // reference, then answered NoAnswer. A later script completion finds it answered and
            // does nothing.
            if (auto open = host->page_questions.find(wparam); open != host->page_questions.end()) {
                KillTimer(hwnd, wparam);
                auto question = open->second;
                host->page_questions.erase(open);
                question->answer(PageAnswer::NoAnswer);
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // Hands keyboard focus to the view whenever the window becomes active.
            if (LOWORD(wparam) != WA_INACTIVE && host->controller)
                host->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            break;
        default: break;
        }
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The ready message starts the run: Ready is announced, then run's setup function runs, and its
// failure ends the run. WM_ENDSESSION with a nonzero wparam means the session is really ending.
LRESULT CALLBACK host_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Host* host = host_of(hwnd);
    if (host && msg == kReadyMessage) {
        announce(*host->app, RunEvent::Ready);
        if (auto result = (*host->setup)(*host->app); !result) fail_start(*host, result.error());
        return 0;
    }
    if (host && msg == WM_ENDSESSION && wparam) {
        // The session ends the program like the tray's Quit.
        request_quit(*host, 0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The timer is killed only when a question was actually pending under this id.
void close_question(Host& host, UINT_PTR timer) {
    if (host.page_questions.erase(timer) && host.main_window) KillTimer(host.main_window, timer);
}

// True only when the view exists, the last counted load completed successfully on the real page,
// no load has been asked and none is in flight.
bool page_settled(const Host& host) {
    return host.webview && host.page_loaded && !host.navigation_asked && !host.loading_navigation;
}

// In the top-level document (ExecuteScript never runs in a frame). The
// runtime answers with the result as JSON: only the boolean true is "true";
// a throw, a missing hook or any other value is something else, and a failed
// call or a page that went is an error code.
bool ask_in_page(Host& host, const std::string& script, std::chrono::milliseconds bound,
                 std::function<void(PageAnswer)> done) {
    // Returns false without ever calling `done` when the page isn't settled. Ids cycle through
    // 0x100 to 0x100FF, and an earlier question still under the id is dropped and its timer
    // stopped first.
    if (!host.webview || !host.main_window || !page_settled(host)) return false;
    auto question = std::make_shared<PageQuestion>();
    question->done = std::move(done);
    const UINT_PTR timer = kFirstQuestionTimer + host.next_question++ % 0x10000;
    close_question(host, timer);
    host.page_questions[timer] = question;
    // The deadline is at least 1 ms: a zero or negative bound becomes 1.
    SetTimer(host.main_window, timer, static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(bound.count(), 1)),
             nullptr);
    Host* h = &host;
    auto* handler = make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [h, question, timer](HRESULT result, LPCWSTR json) {
            // The timer may already have answered NoAnswer.
            if (question->answered) return S_OK;
            close_question(*h, timer);
            // Only the exact JSON true counts: "1" or the string "\"true\"" give NotTrue.
            const bool is_true = SUCCEEDED(result) && json && std::wstring_view(json) == L"true";
            question->answer(is_true ? PageAnswer::IsTrue : PageAnswer::NotTrue);
            return S_OK;
        });
    const HRESULT sent = host.webview->ExecuteScript(wide(script).c_str(), handler);
    handler->Release();
    // A failed send marks the question answered, so neither the timer nor a late callback can
    // answer it.
    if (FAILED(sent) && !question->answered) {
        // Nothing was sent: the caller decides, and `done` never runs.
        close_question(host, timer);
        question->answered = true;
        return false;
    }
    return true;
}

// Each closure looks up app.host at call time and returns false or nullopt while there is no host
// or window. `app` is held by reference.
WindowHandle make_handle(App& app) {
    WindowHandle h;
    h.label = window::kMainWindowLabel;
    auto lookup = [&app]() -> HWND { return app.host ? app.host->main_window : nullptr; };
    h.unminimize = [lookup] {
        HWND w = lookup();
        if (!w) return false;
        if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
        return true;
    };
    // Goes through show_main_window_now, so a first show uses the pending next_show.
    h.show = [&app] {
        if (!app.host || !app.host->main_window) return false;
        show_main_window_now(*app.host);
        return true;
    };
    h.focus = [lookup](const std::string&) {
        HWND w = lookup();
        if (!w) return false;
        BringWindowToTop(w);
        return SetForegroundWindow(w) != FALSE;
    };
    h.is_visible = [lookup]() -> std::optional<bool> {
        HWND w = lookup();
        if (!w) return std::nullopt;
        return IsWindowVisible(w) && !IsIconic(w);
    };
    h.is_focused = [lookup]() -> std::optional<bool> {
        HWND w = lookup();
        if (!w) return std::nullopt;
        return GetForegroundWindow() == w;
    };
    h.navigate = [&app](const std::string& address) {
        if (!app.host || !app.host->main_window) return false;
        navigate_view(*app.host, address);
        return true;
    };
    // The script's result is ignored: true only means the runtime accepted the call.
    h.evaluate_script = [&app](const std::string& script) {
        if (!app.host || !app.host->webview) return false;
        return SUCCEEDED(app.host->webview->ExecuteScript(wide(script).c_str(), nullptr));
    };
    // Gives the view's address only while the page is settled.
    h.settled_page = [&app]() -> std::optional<std::string> {
        Host* host = app.host;
        if (!host || !page_settled(*host)) return std::nullopt;
        LPWSTR raw = nullptr;
        if (FAILED(host->webview->get_Source(&raw)) || !raw) return std::nullopt;
        return narrow(take_string(raw));
    };
    h.ask_page = [&app](const std::string& script, std::chrono::milliseconds bound,
                        std::function<void(PageAnswer)> done) {
        return app.host && ask_in_page(*app.host, script, bound, std::move(done));
    };
    return h;
}

// LocalAppData is created if missing, and the view's data folder is derived from it with the
// program's identifier. The code converts between wchar_t and char16_t unit by unit.
std::optional<std::wstring> user_data_folder() {
    PWSTR local = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) return std::nullopt;
    std::wstring path = take_string(local);
    auto folder = windows::webview_data_folder(std::u16string(path.begin(), path.end()), kIdentifier);
    if (!folder) return std::nullopt;
    return std::wstring(folder->begin(), folder->end());
}

}  // namespace

// Runs at most once. `done` is moved out before the call, so a nested answer finds it gone.
void PageQuestion::answer(PageAnswer a) {
    if (answered) return;
    answered = true;
    auto finish = std::move(done);
    if (finish) finish(a);
}

// GetModuleFileNameW returns the buffer size when the path was cut, so the loop doubles the buffer
// (260, 520, …) until the path fits. LOAD_WITH_ALTERED_SEARCH_PATH makes the loader's own
// dependencies resolve from its folder.
std::expected<CreateEnvironment, std::string> load_webview2_loader() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::unexpected("cannot find the program's own location: " + error_text(GetLastError()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps everything up to and including the last backslash: the program's folder.
    path.erase(path.find_last_of(L'\\') + 1);
    path += kWebView2Loader;
    HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) return std::unexpected("cannot load " + narrow(path) + ": " + error_text(GetLastError()));
    auto entry = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!entry) return std::unexpected(narrow(path) + " has no CreateCoreWebView2EnvironmentWithOptions");
    return entry;
}

// Routes window lookups and quit requests to this host. Only the main window's label is found, and
// a preset open_in_browser is kept.
void install_host(App& app, Host& host) {
    app.host = &host;
    app.find_window = [&app](std::string_view label) -> std::optional<WindowHandle> {
        if (label != window::kMainWindowLabel || !app.host || !app.host->main_window) return std::nullopt;
        return make_handle(app);
    };
    app.request_quit = [&host](int status) { request_quit(host, status); };
    if (!host.open_in_browser) host.open_in_browser = [](const std::string& address) { open_in_browser(address); };
}

// Dropped while no host is installed. The created hooks run in create_webview_window, so they must
// be added before it.
void add_window_created_hook(App& app, WindowCreatedHook hook) {
    if (app.host) app.host->created_hooks.push_back(std::move(hook));
}

void add_window_message_hook(App& app, WindowMessageHook hook) {
    if (app.host) app.host->message_hooks.push_back(std::move(hook));
}

// A window that is already visible is shown plainly. A hidden one is shown once with next_show,
// which then resets to SW_SHOW.
void show_main_window_now(Host& host) {
    if (!host.main_window) return;
    if (IsWindowVisible(host.main_window)) {
        ShowWindow(host.main_window, SW_SHOW);
        return;
    }
    ShowWindow(host.main_window, std::exchange(host.next_show, SW_SHOW));
}

// Acts only on the first request: it stores the status, announces ExitRequested and then Exit, and
// ends the loop. run returns that status.
void request_quit(Host& host, int status) {
    if (host.quitting) return;
    host.quitting = true;
    host.status = status;
    announce(*host.app, RunEvent::ExitRequested);
    announce(*host.app, RunEvent::Exit);
    PostQuitMessage(status);
}

// The first failure wins, and none is recorded once a quit was requested. run prints the message
// after the loop.
void fail_start(Host& host, const std::string& message) {
    if (host.quitting || host.failure) return;
    host.failure = message;
    host.quitting = true;
    PostQuitMessage(kFailureStatus);
}

// At 120 dpi the client area becomes MulDiv(1100,120,96)=1375 by 975 pixels before the frame is
// added. The hooks see the window before it is first shown. The returned Status covers only
// starting the environment; later failures go through fail_start.
Status create_webview_window(App& app, const url::Url& web_app, bool hidden) {
    Host* host = app.host;
    if (!host) return std::unexpected(std::string("no webview host"));
    if (!host->create_environment) return std::unexpected(std::string("no WebView2 loader"));
    host->web_app = web_app;

    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected("registering the main window class: " + error_text(GetLastError()));

    const UINT dpi = GetDpiForSystem();
    RECT frame{0, 0, scaled(kWidth, dpi), scaled(kHeight, dpi)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    host->main_window = CreateWindowExW(0, kMainWindowClass, wide(kProductName).c_str(), WS_OVERLAPPEDWINDOW,
                                        CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                        frame.bottom - frame.top, nullptr, nullptr, module, host);
    if (!host->main_window) return std::unexpected("creating the main window: " + error_text(GetLastError()));
    for (auto& hook : host->created_hooks) hook(app, host->main_window);
    if (!hidden) {
        show_main_window_now(*host);
        SetForegroundWindow(host->main_window);
    }

    auto folder = user_data_folder();
    if (!folder) return std::unexpected(std::string("cannot find the local application-data folder"));
    Host* h = host;
    auto* done = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [h](HRESULT r, ICoreWebView2Environment* e) { return on_environment(*h, r, e); });
    // No browser folder and no options are given, only the user data folder and the completion
    // handler.
    const HRESULT started = host->create_environment(nullptr, folder->c_str(), nullptr, done);
    done->Release();
    if (FAILED(started)) return std::unexpected(windows::webview_start_failure(static_cast<std::uint32_t>(started)));
    return {};
}

// The Release guard clears app.host and app.request_quit on every return, because the Host they
// refer to may end with the caller.
int run(Host& host, const std::function<Status(App&)>& setup) {
    App& app = *host.app;
    host.setup = &setup;
    struct Release {
        App& app;
        ~Release() {
            app.host = nullptr;
            app.request_quit = nullptr;
        }
    } release{app};
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        return kFailureStatus;
    };

    // The runtime's objects live in a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The config must exist before the permission authority is built from its manifests and before
    // any facility starts.
    auto config = build_config_on_thread(nullptr);
    if (!config) return fail(config.error());
    app.config = *config;
    app.acl = std::make_shared<PermissionAuthority>(app.config->manifests);
    install_host(app, host);

    // Facilities start in vector order, and the first failure ends the run before any window
    // exists.
    for (Facility& f : app.facilities)
        if (f.init)
            if (auto result = f.init(app); !result) return fail("couldn't start olvary: " + result.error());

    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = host_window_proc;
    wc.hInstance = module;
    wc.lpszClassName = kHostWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("couldn't start olvary: registering the host window class: " + error_text(GetLastError()));
    // A hidden top-level window: it hears the session's end, which
    // message-only windows do not.
    HWND control = CreateWindowExW(WS_EX_TOOLWINDOW, kHostWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   module, &host);
    if (!control) return fail("couldn't start olvary: creating the host window: " + error_text(GetLastError()));
    // First in the queue, ahead of any other event.
    PostMessageW(control, kReadyMessage, 0, 0);

    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on error; either one ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Whatever else was queued is left unread; the views go before COM does.
    host.webview = {};
    // The controller is released after the view and before the windows are destroyed.
    host.controller = {};
    DestroyWindow(control);
    if (host.main_window) DestroyWindow(host.main_window);
    // A recorded failure takes precedence over the quit status: its message is printed and
    // kFailureStatus returned.
    if (host.failure) return fail(*host.failure);
    return host.status;
}

// The Host lives on this frame for the whole run.
int run(App& app, const std::function<Status(App&)>& setup, CreateEnvironment create_environment) {
    Host host;
    host.app = &app;
    host.create_environment = create_environment;
    return run(host, setup);
}

}  // namespace olvary::platform
