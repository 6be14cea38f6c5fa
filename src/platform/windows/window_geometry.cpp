#include "platform/windows/window_geometry.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "app/identity.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/monitors.hpp"
#include "platform/windows/webview_host.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

// The main window's timers of the store; the host's own start at 1.
constexpr UINT_PTR kSettleTimer = 0x5e71;
constexpr UINT_PTR kReportTimer = 0x5e72;

// The one tracked window: what the store needs between its messages.
struct Watch {
    std::shared_ptr<state::WindowStateStore> store;
    std::string label;
    HWND window = nullptr;
    // As last seen, to tell a maximise or minimise from a plain move.
    bool maximized = false;
    bool minimized = false;
};

// A minimised window's rectangle is a parking place far off screen, not
// where the window is: it counts as off screen, as an iconified X window.
bool on_screen(HWND window) { return IsWindowVisible(window) && !IsIconic(window); }

void set_decorated(HWND window, bool decorated) {
    constexpr LONG_PTR kFrame = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR wanted = decorated ? (style | kFrame) : (style & ~kFrame);
    if (wanted == style) return;
    SetWindowLongPtrW(window, GWL_STYLE, wanted);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

int clamped(std::uint32_t length) { return static_cast<int>(std::clamp<std::uint32_t>(length, 1, INT_MAX / 2)); }

void apply(Host& host, HWND window, const state::RestorePlan& plan) {
    if (plan.decorated) set_decorated(window, *plan.decorated);
    if (plan.position || plan.size) {
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        int x = 0, y = 0, width = 0, height = 0;
        if (plan.position) {
            x = plan.position->x;
            y = plan.position->y;
        } else {
            flags |= SWP_NOMOVE;
        }
        if (plan.size) {
            // The record holds the inner size; Win32 places the frame.
            RECT frame{0, 0, clamped(plan.size->width), clamped(plan.size->height)};
            const UINT dpi = GetDpiForWindow(window);
            AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi ? dpi : 96);
            width = frame.right - frame.left;
            height = frame.bottom - frame.top;
        } else {
            flags |= SWP_NOSIZE;
        }
        SetWindowPos(window, nullptr, x, y, width, height, flags);
    }
    if (plan.maximize) {
        // A hidden window (every window at this point, and a login start's
        // for good) is maximised by its first show.
        if (IsWindowVisible(window))
            ShowWindow(window, SW_MAXIMIZE);
        else
            host.next_show = SW_SHOWMAXIMIZED;
    }
    // The host has no full-screen mode on Windows: nothing can be in it.
    if (plan.show_and_focus) {
        show_main_window_now(host);
        SetForegroundWindow(window);
    }
}

void obey(Watch& w, state::TimerRequest request) {
    switch (request) {
    case state::TimerRequest::None: break;
    case state::TimerRequest::RestartSettle:
        SetTimer(w.window, kSettleTimer, static_cast<UINT>(state::kSettleDelay.count()), nullptr);
        break;
    case state::TimerRequest::RestartReport:
        SetTimer(w.window, kReportTimer, static_cast<UINT>(state::kReportDelay.count()), nullptr);
        break;
    }
}

void close_requested(Watch& w) {
    KillTimer(w.window, kReportTimer);
    state::on_close_requested(*w.store, w.label, geometry_snapshot(w.window));
}

void on_window_moved(Watch& w, const WINDOWPOS& pos) {
    const bool maximized = IsZoomed(w.window) != FALSE, minimized = IsIconic(w.window) != FALSE;
    const bool shown = on_screen(w.window);
    if (maximized != w.maximized || minimized != w.minimized) {
        w.maximized = maximized;
        w.minimized = minimized;
        obey(w, state::on_state_changed(*w.store, w.label, maximized, false, shown));
    }
    if (!(pos.flags & SWP_NOMOVE) || !(pos.flags & SWP_NOSIZE)) obey(w, state::on_configured(*w.store, w.label, shown));
    if (pos.flags & SWP_SHOWWINDOW) obey(w, state::on_mapped(*w.store, w.label));
}

void on_message(Watch& w, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_WINDOWPOSCHANGED: on_window_moved(w, *reinterpret_cast<const WINDOWPOS*>(lparam)); break;
    case WM_TIMER:
        if (wparam == kSettleTimer) {
            KillTimer(w.window, kSettleTimer);
            state::on_settle_due(*w.store, w.label, geometry_snapshot(w.window));
        } else if (wparam == kReportTimer) {
            KillTimer(w.window, kReportTimer);
            state::on_report_due(*w.store, w.label, geometry_snapshot(w.window));
        }
        break;
    // Before the host hides the window: the record as the user left it.
    case WM_CLOSE: close_requested(w); break;
    default: break;
    }
}

}  // namespace

state::GeometrySnapshot geometry_snapshot(HWND window) {
    state::GeometrySnapshot s;
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    s.position = {outer.left, outer.top};
    s.size = {static_cast<std::uint32_t>(std::max(0L, inner.right - inner.left)),
              static_cast<std::uint32_t>(std::max(0L, inner.bottom - inner.top))};
    s.maximized = IsZoomed(window) != FALSE;
    s.minimized = IsIconic(window) != FALSE;
    s.fullscreen = false;
    s.decorated = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    s.visible = IsWindowVisible(window) != FALSE;
    s.on_screen = on_screen(window);
    return s;
}

Facility window_state_facility() {
    // The main window's watch, once the window exists.
    auto main = std::make_shared<std::shared_ptr<Watch>>();
    Facility f;
    f.name = "window-state";
    f.init = [main](App& app) -> Status {
        auto store = std::make_shared<state::WindowStateStore>();
        store->aspects = state::kStoreAspects;
        store->directory = state_directory(kIdentifier);
        state::load_geometry_file(*store);
        app.window_state = store;
        add_window_created_hook(app, [store, main](App& app, HWND window) {
            if (!app.host) return;
            auto watch = std::make_shared<Watch>(Watch{store, std::string(window::kMainWindowLabel), window});
            apply(*app.host, window, state::restore_geometry(*store, watch->label, geometry_snapshot(window),
                                                             list_monitors()));
            // The restore's own moves were not the user's: watched from here.
            watch->maximized = IsZoomed(window) != FALSE;
            watch->minimized = IsIconic(window) != FALSE;
            *main = watch;
            add_window_message_hook(app, [watch](HWND, UINT msg, WPARAM wparam, LPARAM lparam) {
                on_message(*watch, msg, wparam, lparam);
            });
        });
        return {};
    };
    f.on_event = [main](App& app, RunEvent event) {
        if (event != RunEvent::Exit || !app.window_state) return;
        // The window still exists at exit (it is only ever hidden): captured
        // as it is now, changes still waiting to be reported first.
        if (const auto& watch = *main; watch && IsWindow(watch->window)) close_requested(*watch);
        // Nothing to tell anyone at exit; the previous file stays on failure.
        (void)state::save_geometry_file(*app.window_state);
    };
    return f;
}

}  // namespace olvary::platform
