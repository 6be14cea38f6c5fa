/*
 * Imitates the WebView2 runtime for a host program. COM objects built on generated stubs record
 * each request into one global Record. The event functions call the host's registered handlers
 * synchronously and then read back what the handler set on the arguments. Completion handlers go
 * through later and run only when the queue of the thread that first called later is pumped, for
 * instance by pump_until. create_environment leads to an Environment, and its controller request
 * creates the single WebView that every Controller hands out. reset clears the record, the handler
 * slots and the held script handlers, and control_proc lets another process play the page over
 * WM_COPYDATA.
 */
#include "webview2_double.hpp"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <utility>

#include "webview2_stubs.hpp"

namespace webview2_double {

namespace {

// IUnknown over a generated stub: the listed interfaces, counted references.
template <class Stub>
class Com : public Stub {
public:
    // The listed IIDs are the interfaces this object answers to besides IUnknown; every
    // QueryInterface for one of them returns this same object.
    explicit Com(std::initializer_list<IID> iids) : iids_(iids) {}
    // Virtual, so the delete in Release runs the destructor of the concrete class.
    virtual ~Com() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown is always answered; a listed IID gives the stub-typed pointer, which is what
        // every interface of a single-inheritance stub chain points to.
        if (IsEqualIID(riid, IID_IUnknown)) *out = static_cast<IUnknown*>(this);
        for (const IID& iid : iids_)
            if (IsEqualIID(riid, iid)) *out = this;
        if (!*out) return E_NOINTERFACE;
        // A successful query adds a reference, as COM requires, so the caller must Release what it
        // got.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        // The object frees itself at zero. Example: created with 1, a handler AddRefs to 2, the
        // creator's Release leaves 1, and the handler's final Release deletes it.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    std::vector<IID> iids_;
    // Starts at 1, so whoever news the object owns the first reference and must Release it instead
    // of deleting it.
    long refs_ = 1;
};

// Returns a copy from CoTaskMemAlloc, the allocator that callers of LPWSTR getters free with
// CoTaskMemFree; it is null when the allocation fails.
LPWSTR copy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out) wcscpy(out, text.c_str());
    return out;
}

// Later, from the thread's queue.
constexpr UINT kRunLater = WM_APP + 77;
// Runs and then frees the heap-allocated job that later posted; any other message goes to the
// default procedure.
LRESULT CALLBACK later_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kRunLater) {
        auto* job = reinterpret_cast<std::function<void()>*>(lparam);
        (*job)();
        // The job was allocated by later, so it is deleted only after it has run, and exactly once
        // per message.
        delete job;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}
void later(std::function<void()> job) {
    // A message-only window is created once per process. Posted jobs are therefore dispatched on
    // the thread that first called later, and only while that thread pumps messages.
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = later_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"webview2-double-later";
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }();
    // Ownership of the job passes through lParam to later_proc, which frees it.
    PostMessageW(window, kRunLater, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(job))));
}

// One registered handler per event: the host registers each once.
template <class Handler>
struct Slot {
    Handler* handler = nullptr;
    // Replaces any earlier handler: the old one is released and the new one kept with its own
    // reference. Every token gets the same value, 1.
    HRESULT add(Handler* h, EventRegistrationToken* token) {
        if (handler) handler->Release();
        handler = h;
        if (h) h->AddRef();
        if (token) token->value = 1;
        return S_OK;
    }
    // Drops the held reference, so the host's handler can be freed and is no longer called by the
    // event functions.
    void clear() {
        if (handler) handler->Release();
        handler = nullptr;
    }
};

// A single set of handlers serves the whole process, shared by every WebView and Controller; reset
// empties it.
struct Events {
    Slot<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Slot<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    Slot<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Slot<ICoreWebView2WebMessageReceivedEventHandler> web_message;
    Slot<ICoreWebView2PermissionRequestedEventHandler> permission;
    Slot<ICoreWebView2ProcessFailedEventHandler> process_failed;
    Slot<ICoreWebView2DownloadStartingEventHandler> download;
    Slot<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator;
};

Record g_record;
Events g_events;
// When this is a failure code, create_environment returns it without calling the completion
// handler; reset sets it.
HRESULT g_failure = S_OK;
ScriptAnswer g_script_answer;
// Handlers of scripts the page never answers; let go at reset.
std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> g_unanswered;
// Counts NavigationStarting argument objects across the process; reset leaves it unchanged.
UINT64 g_last_navigation_id = 0;

// The log the test process reads, when it asked for one.
void log_line(const char* kind, const std::wstring& text) {
    // The path is read once. It stays empty, which disables logging, when the variable is unset or
    // its value does not fit in MAX_PATH characters.
    static const std::wstring path = [] {
        wchar_t buffer[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(kLogVariable, buffer, MAX_PATH);
        return n && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
    }();
    if (path.empty()) return;
    std::wstring flat;
    // Newlines become the two characters backslash and n, so each entry stays on one line.
    // Example: "a\nb" is logged as a, backslash, n, b.
    for (wchar_t c : text) flat += c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, c);
    const int units = static_cast<int>(flat.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, flat.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, flat.data(), units, utf8.data(), size, nullptr, nullptr);
    // The file is opened for append and closed for every line, so another process can read it
    // between entries.
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
        std::fprintf(f, "%s %s\n", kind, utf8.c_str());
        std::fclose(f);
    }
}

class Settings final : public Com<StubICoreWebView2Settings> {
public:
    Settings() : Com({IID_ICoreWebView2Settings}) {}
    // Accepted and ignored; only the dev-tools and host-object switches are recorded.
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        g_record.dev_tools_enabled = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
        g_record.host_objects_allowed = v;
        return S_OK;
    }
};

class WebView final : public Com<StubICoreWebView2_4> {
public:
    WebView() : Com({IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4}) {}
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = new Settings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy(g_record.navigations.empty() ? L"about:blank" : g_record.navigations.back());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Only records and logs the request; no events are raised here. The test raises them with
        // kFinishLoad or navigation_starting.
        g_record.navigations.push_back(uri);
        log_line("navigate", uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        g_record.html_pages.push_back(html);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++g_record.reloads;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        g_record.executed_scripts.push_back(script);
        log_line("execute", script);
        if (!done) return S_OK;
        // This reference is held until the handler has been invoked, or until reset when scripts
        // are silent.
        done->AddRef();
        if (g_script_answer.silent) {
            // The handler stays queued without ever being invoked; reset releases it.
            g_unanswered.push_back(done);
            return S_OK;
        }
        // The answer is captured now, so a later answer_scripts call does not change replies that
        // are already queued.
        later([done, answer = g_script_answer] {
            done->Invoke(answer.status, answer.json.c_str());
            done->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        g_record.scripts.push_back(script);
        if (done) {
            done->AddRef();
            // Always completes with S_OK and the fixed id "script".
            later([done] {
                done->Invoke(S_OK, L"script");
                done->Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        g_record.posted_messages.push_back(text);
        log_line("post", text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return g_events.navigation_starting.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return g_events.navigation_completed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return g_events.new_window.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return g_events.web_message.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return g_events.permission.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return g_events.process_failed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
        return g_events.download.add(h, t);
    }
};

// Created on the first controller request and never freed here, so later controllers share this
// one view, which outlives reset.
WebView* g_view = nullptr;

class Controller final : public Com<StubICoreWebView2Controller> {
public:
    Controller() : Com({IID_ICoreWebView2Controller}) {}
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        // Fails until some controller has been created, because that request is what creates the
        // view.
        if (!g_view) return E_FAIL;
        g_view->AddRef();
        *out = g_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        g_record.bounds = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        g_record.visible = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override {
        *out = g_record.zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        g_record.zoom = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        return g_events.accelerator.add(h, t);
    }
    // Accepted without effect; the view and the handler slots stay as they are.
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

class Environment final : public Com<StubICoreWebView2Environment> {
public:
    Environment() : Com({IID_ICoreWebView2Environment}) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        // A missing handler is refused before anything is recorded.
        if (!done) return E_POINTER;
        g_record.parent = parent;
        done->AddRef();
        // The view and the controller are created only once the queue is pumped, matching the
        // runtime's asynchronous completion.
        later([done] {
            if (!g_view) g_view = new WebView();
            auto* controller = new Controller();
            g_record.controller_created = true;
            done->Invoke(S_OK, controller);
            // Our creation reference is dropped after Invoke, so the controller lives on only if
            // the handler kept a reference to it.
            controller->Release();
            done->Release();
        });
        return S_OK;
    }
};

// Event arguments.
class NavigationStartingArgs final : public Com<StubICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool user) :
        Com({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        *out = id_;
        return S_OK;
    }
    // Taken at construction. Example: the third NavigationStartingArgs made in the process reports
    // id 3.
    UINT64 id_ = ++g_last_navigation_id;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancel_ = v;
        return S_OK;
    }
    // Public, so navigation_starting can read what the handler set after Invoke returns.
    BOOL cancel_ = FALSE;

private:
    std::wstring uri_;
    BOOL user_;
};

class NavigationCompletedArgs final : public Com<StubICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status) :
        Com({IID_ICoreWebView2NavigationCompletedEventArgs}), ok_(ok), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        *out = ok_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        *out = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        *out = g_last_navigation_id;
        return S_OK;
    }

private:
    BOOL ok_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class NewWindowArgs final : public Com<StubICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool user) :
        Com({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
        // Only whether a view was given is kept; the view itself is neither stored nor referenced.
        new_window_ = view != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        *out = handled_;
        return S_OK;
    }
    bool new_window_ = false;
    BOOL handled_ = FALSE;

private:
    std::wstring uri_;
    BOOL user_;
};

class WebMessageArgs final : public Com<StubICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring text) :
        Com({IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        *out = copy(text_);
        return S_OK;
    }

private:
    std::wstring source_, text_;
};

class PermissionArgs final : public Com<StubICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) :
        Com({IID_ICoreWebView2PermissionRequestedEventArgs}), kind_(kind), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        *out = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
        *out = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE v) override {
        state_ = v;
        return S_OK;
    }
    // Starts at DEFAULT, so with no handler, or a handler that leaves it alone,
    // permission_requested returns DEFAULT.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
};

class ProcessFailedArgs final : public Com<StubICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) :
        Com({IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class DownloadArgs final : public Com<StubICoreWebView2DownloadStartingEventArgs> {
public:
    explicit DownloadArgs(std::wstring path) : Com({IID_ICoreWebView2DownloadStartingEventArgs}), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
        *out = copy(path_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
        path_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancel_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled_ = v;
        return S_OK;
    }
    // Public, so download_starting can return the path, cancel and handled values as the handler
    // left them.
    std::wstring path_;
    BOOL cancel_ = FALSE, handled_ = FALSE;
};

// The page's side, as the test's process drives it.
std::wstring copied_text(const COPYDATASTRUCT& data) {
    // cbData counts bytes, so halving it gives UTF-16 units. Example: 10 bytes give 5 characters.
    return std::wstring(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
}

LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Only WM_COPYDATA is handled. Its return value tells the sender whether the code was accepted
    // (1) or refused (0).
    if (msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wparam, lparam);
    const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const std::wstring text = data.lpData ? copied_text(data) : std::wstring();
    // Raised from the queue, as the runtime raises its events, not inside
    // the sender's SendMessage.
    switch (data.dwData) {
    case kPostMessage: {
        const auto cut = text.find(L'\n');
        if (cut == std::wstring::npos) return 0;
        later([source = text.substr(0, cut), body = text.substr(cut + 1)] { web_message(source, body); });
        return 1;
    }
    case kFinishLoad:
        later([] {
            // navigation_starting records the address again if it is not cancelled. Example: after
            // Navigate("a"), a finished load leaves navigations as "a", "a".
            const std::wstring uri = g_record.navigations.empty() ? L"about:blank" : g_record.navigations.back();
            // A handler that cancels the start stops the load: no completion is raised and nothing
            // is logged.
            if (navigation_starting(uri, false).cancelled) return;
            navigation_completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
            log_line("loaded", uri);
        });
        return 1;
    case kScriptAnswer:
        // Applied immediately rather than queued: later ExecuteScript calls reply S_OK with this
        // JSON and are never silent.
        g_script_answer = ScriptAnswer{S_OK, text, false};
        return 1;
    default: return 0;
    }
}

void make_control_window() {
    wchar_t probe[2];
    // The window is skipped only when the variable is reported as not found. A set but unusable
    // log path still gets the window.
    if (!GetEnvironmentVariableW(kLogVariable, probe, 2) && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return;
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = control_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kControlClass;
        RegisterClassW(&wc);
        // Top-level and never shown, so that the test finds it among the
        // program's windows.
        return CreateWindowExW(WS_EX_TOOLWINDOW, kControlClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               wc.hInstance, nullptr);
    }();
    (void)window;
}

}  // namespace

// The record is mutable, so tests can inspect it or preset fields.
Record& record() { return g_record; }

void answer_scripts(const ScriptAnswer& answer) { g_script_answer = answer; }

void reset(HRESULT failure) {
    // The web view and the navigation-id counter are not reset here.
    g_record = Record{};
    g_events.navigation_starting.clear();
    g_events.navigation_completed.clear();
    g_events.new_window.clear();
    g_events.web_message.clear();
    g_events.permission.clear();
    g_events.process_failed.clear();
    g_events.download.clear();
    g_events.accelerator.clear();
    g_failure = failure;
    g_script_answer = ScriptAnswer{};
    // Silent script handlers are released without ever being invoked.
    for (auto* handler : g_unanswered) handler->Release();
    g_unanswered.clear();
}

HRESULT STDAPICALLTYPE create_environment(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // The request, the control window and the user data folder are recorded before the failure
    // check, so they are present even when creation fails.
    g_record.environment_requested = true;
    make_control_window();
    g_record.user_data_folder = user_data_folder ? user_data_folder : L"";
    // As the loader does on a machine without the runtime: no handler call.
    if (FAILED(g_failure)) return g_failure;
    if (!done) return E_POINTER;
    done->AddRef();
    // Success is reported only once the queue is pumped; until then the host has no environment.
    later([done] {
        auto* environment = new Environment();
        done->Invoke(S_OK, environment);
        environment->Release();
        done->Release();
    });
    return S_OK;
}

NavigationAnswer navigation_starting(const std::wstring& uri, bool user_initiated) {
    auto* args = new NavigationStartingArgs(uri, user_initiated);
    // The shared view, null before any controller exists, is passed as the sender. With no handler
    // registered the arguments keep their defaults.
    if (g_events.navigation_starting.handler) g_events.navigation_starting.handler->Invoke(g_view, args);
    // The handler's choice is read before the release, which may free the arguments.
    NavigationAnswer answer{args->cancel_ != FALSE};
    args->Release();
    // Only starts that are not cancelled are added to the record, where get_Source and kFinishLoad
    // find them.
    if (!answer.cancelled) g_record.navigations.push_back(uri);
    return answer;
}

void navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    auto* args = new NavigationCompletedArgs(success, status);
    if (g_events.navigation_completed.handler) g_events.navigation_completed.handler->Invoke(g_view, args);
    args->Release();
}

NewWindowAnswer new_window_requested(const std::wstring& uri, bool user_initiated) {
    auto* args = new NewWindowArgs(uri, user_initiated);
    if (g_events.new_window.handler) g_events.new_window.handler->Invoke(g_view, args);
    // Both values are whatever the handler set during Invoke; with no handler both are false.
    NewWindowAnswer answer{args->handled_ != FALSE, args->new_window_};
    args->Release();
    return answer;
}

std::optional<std::wstring> web_message(const std::wstring& source, const std::wstring& text) {
    // The reply is detected by counting posts. Example: 3 posts before and the handler posts "ok"
    // during Invoke, so the count becomes 4 and "ok" is returned.
    const std::size_t before = g_record.posted_messages.size();
    auto* args = new WebMessageArgs(source, text);
    if (g_events.web_message.handler) g_events.web_message.handler->Invoke(g_view, args);
    args->Release();
    // Without a post made during the handler, no reply is reported, even if one is posted later
    // from the queue.
    if (g_record.posted_messages.size() == before) return std::nullopt;
    return g_record.posted_messages.back();
}

COREWEBVIEW2_PERMISSION_STATE permission_requested(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri) {
    auto* args = new PermissionArgs(kind, uri);
    if (g_events.permission.handler) g_events.permission.handler->Invoke(g_view, args);
    const auto state = args->state_;
    args->Release();
    return state;
}

void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = new ProcessFailedArgs(kind);
    if (g_events.process_failed.handler) g_events.process_failed.handler->Invoke(g_view, args);
    args->Release();
}

DownloadAnswer download_starting(const std::wstring& proposed_path) {
    auto* args = new DownloadArgs(proposed_path);
    if (g_events.download.handler) g_events.download.handler->Invoke(g_view, args);
    // The path is the proposed one unless the handler replaced it through put_ResultFilePath.
    DownloadAnswer answer{args->path_, args->cancel_ != FALSE, args->handled_ != FALSE};
    args->Release();
    return answer;
}

}  // namespace webview2_double
