// The tray, the quick-add shortcut, the scheme registration and the
// notifications as the setup step asks for them, over the Win32 adapters.
// The registry seam's names clash with <windows.h> macros: it comes first.
#include "platform/windows/registry.hpp"
#include "windows/scheme_registration.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "app/assets.hpp"
#include "app/identity.hpp"
#include "platform/notifications.hpp"
#include "platform/scheme_registration.hpp"
#include "platform/shortcut.hpp"
#include "platform/tray.hpp"
#include "platform/windows/shortcut.hpp"
#include "platform/windows/tray.hpp"
#include "platform/windows/webview_host.hpp"
#include "platform/windows/wide.hpp"
#include "state/login_start.hpp"
#include "window/main_window.hpp"
#include "windows/webview.hpp"

namespace olvary::platform {

namespace {

// The shortcut's window lives as long as the run.
HWND g_hotkey_window = nullptr;
// Set by register_quick_add_shortcut_or_report; hotkey_proc and show_notification do nothing while
// it is null.
App* g_app = nullptr;

// Acts only on WM_HOTKEY with the quick-add id, and only once g_app is set; everything else goes
// to default processing.
LRESULT CALLBACK hotkey_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_HOTKEY && wparam == kQuickAddHotkeyId && g_app) {
        App& app = *g_app;
        handle_hotkey_message(lparam, [&app] { return window::show_main_window(app); });
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Adapts the login-start state calls to the tray's operations: a failed query becomes nullopt, and
// the results of enable and disable are dropped. The lambdas hold `app` by reference, so it must
// outlive the tray.
tray::LoginStartOps login_ops(App& app) {
    return {
        [&app]() -> std::optional<bool> {
            auto answer = state::is_login_start_enabled(app);
            if (!answer) return std::nullopt;
            return *answer;
        },
        [&app] { (void)state::enable_login_start(app); },
        [&app] { (void)state::disable_login_start(app); },
    };
}

}  // namespace

// Reads the login state first, so the menu is built with the right mark, then decodes the embedded
// PNG into an icon. make_tray leaves the icon with its caller, so a failed make_tray destroys it
// here.
Status create_tray(App& app) {
    tray::TrayMenuActions actions;
    actions.show_main_window = [&app] { return window::show_main_window(app); };
    actions.login = login_ops(app);
    // Looks up app.request_quit at each call, so a quit from the menu does nothing while none is
    // installed.
    actions.request_quit = [&app](int status) {
        if (app.request_quit) app.request_quit(status);
    };
    // A failed query leaves the item unchecked.
    const bool login_on = actions.login.is_enabled().value_or(false);
    auto png = embedded_asset(tray::kTrayImageAsset);
    if (!png) return std::unexpected("couldn't decode the tray image: " + std::string(tray::kTrayImageAsset) + " is missing");
    HICON icon = icon_from_png(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    if (!icon) return std::unexpected("couldn't decode the tray image: " + error_text(GetLastError()));
    auto made = make_tray(login_on, std::move(actions), icon);
    if (!made) {
        DestroyIcon(icon);
        return std::unexpected(made.error());
    }
    // The deleter runs destroy_tray first, which takes the icon out of the notification area and
    // frees the menu and the window, then frees any icon the Tray holds, then the Tray itself.
    std::shared_ptr<Tray> tray(made->release(), [](Tray* t) {
        destroy_tray(*t);
        if (t->icon) DestroyIcon(t->icon);
        delete t;
    });
    app.tray = std::move(tray);
    return {};
}

// Records the app on each call but creates the message-only window for the hotkey only once. When
// no window exists, it prints one line to stderr and returns without registering the shortcut.
void register_quick_add_shortcut_or_report(App& app) {
    g_app = &app;
    if (!g_hotkey_window) {
        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = hotkey_proc;
        wc.hInstance = module;
        wc.lpszClassName = L"com.olvary.desktop-hotkey";
        RegisterClassExW(&wc);
        g_hotkey_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    }
    if (!g_hotkey_window) {
        std::fputs(shortcut_failure_line("Unable to register hotkey: " + error_text(GetLastError())).c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    register_quick_add_or_report(g_hotkey_window);
}

// Registers the scheme under the program's identifier, pointing at the running executable. Only
// the low 16 bits of the error go into the text: 0x80070005 becomes 5.
Status register_url_scheme(const std::string& scheme) {
    auto exe = state::running_executable();
    if (!exe) return std::unexpected(exe.error());
    auto written = windows::register_url_scheme(system_registry(), scheme, kIdentifier, *exe);
    if (!written) return std::unexpected("registering " + scheme + ": " + error_text(written.error() & 0xFFFFu));
    return {};
}

// Does nothing until a tray exists. The balloon changes the existing icon through NIM_MODIFY, and
// balloon_text cuts the title and body to their unit limits before they are copied into the zeroed
// fixed arrays.
void show_notification(const window::Notification& notification) {
    // Shown by the tray icon as a balloon (a toast on Windows 10 and 11).
    if (!g_app || !g_app->tray) return;
    Tray& tray = *g_app->tray;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = tray.icon_id;
    data.uFlags = NIF_INFO;
    const std::u16string title = windows::balloon_text(notification.title, windows::kBalloonTitleUnits);
    const std::u16string body = windows::balloon_text(notification.body, windows::kBalloonBodyUnits);
    std::copy(title.begin(), title.end(), data.szInfoTitle);
    std::copy(body.begin(), body.end(), data.szInfo);
    data.dwInfoFlags = NIIF_INFO;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return;
    auto on_click = notification.on_click;
    // Replaced only after the balloon is shown, so a failed modify keeps the earlier click. The
    // handler is called with a default-built argument, and a notification without one leaves no
    // click.
    tray.balloon_click = on_click ? std::function<void()>([on_click] { on_click({}); }) : nullptr;
}

}  // namespace olvary::platform
