// The tray icon in the notification area, its menu, and the tray as the
// setup step asks for it.
#include "platform/windows/tray.hpp"

#include <shellapi.h>

#include <utility>

#include "app/assets.hpp"
#include "platform/tray.hpp"
#include "platform/windows/wide.hpp"
#include "state/login_start.hpp"
#include "tray/quick_add_shortcut.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

// make_tray accepts the case where this class is already registered, so a second tray in the same
// run reuses it.
constexpr wchar_t kTrayWindowClass[] = L"com.olvary.desktop-tray";

// The application whose tray the notifications are shown by.
App* g_tray_app = nullptr;

// The Tray pointer stored on WM_NCCREATE; it is null before that and after destroy_tray clears it.
Tray* tray_of(HWND hwnd) { return reinterpret_cast<Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

NOTIFYICONDATAW icon_data(const Tray& tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = tray.icon_id;
    // Under NOTIFYICON_VERSION_4, the tooltip is shown only when NIF_SHOWTIP is set.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = tray.icon;
    // lstrcpynW cuts a long tooltip to the size of szTip, terminating NUL included.
    lstrcpynW(data.szTip, tray.tooltip.c_str(), static_cast<int>(std::size(data.szTip)));
    data.uVersion = NOTIFYICON_VERSION_4;
    return data;
}

// Adds the icon, then asks for version 4 behaviour, which decides how the parameters of
// kTrayCallbackMessage are packed for on_icon_event.
bool add_icon(const Tray& tray) {
    NOTIFYICONDATAW data = icon_data(tray);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    return Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void show_menu(Tray& tray, int x, int y) {
    // The menu closes when the user clicks elsewhere only if our window is
    // in the foreground while it is open.
    SetForegroundWindow(tray.window);
    TrackPopupMenuEx(tray.menu, TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, x, y, tray.window, nullptr);
    // Posting WM_NULL after TrackPopupMenuEx is the known way to make a tray menu close properly
    // the next time it is opened.
    PostMessageW(tray.window, WM_NULL, 0, 0);
}

void on_icon_event(Tray& tray, WPARAM wparam, LPARAM lparam) {
    using tray::ButtonState;
    using tray::PointerButton;
    using tray::PointerEvent;
    // Under version 4, the low word of lParam holds the mouse or notification event and the high
    // word holds the icon id.
    const UINT event = LOWORD(lparam);
    auto deliver = [&](PointerEvent kind, PointerButton button, ButtonState state) {
        tray::handle_tray_icon_event({kind, button, state}, tray.actions.show_main_window);
    };
    switch (event) {
    case WM_LBUTTONDOWN: deliver(PointerEvent::Click, PointerButton::Left, ButtonState::Down); break;
    case WM_LBUTTONUP: deliver(PointerEvent::Click, PointerButton::Left, ButtonState::Up); break;
    case WM_RBUTTONDOWN: deliver(PointerEvent::Click, PointerButton::Right, ButtonState::Down); break;
    case WM_RBUTTONUP: deliver(PointerEvent::Click, PointerButton::Right, ButtonState::Up); break;
    case WM_MBUTTONDOWN: deliver(PointerEvent::Click, PointerButton::Middle, ButtonState::Down); break;
    case WM_MBUTTONUP: deliver(PointerEvent::Click, PointerButton::Middle, ButtonState::Up); break;
    case WM_MOUSEMOVE: deliver(PointerEvent::Move, PointerButton::NoButton, ButtonState::Up); break;
    case NIN_BALLOONUSERCLICK:
        // std::exchange clears the action before it runs, so a balloon's click action fires at
        // most once.
        if (auto click = std::exchange(tray.balloon_click, nullptr)) click();
        break;
    case NIN_BALLOONTIMEOUT:
    // A balloon that timed out or was hidden drops its action, so a later click can't run it.
    case NIN_BALLOONHIDE: tray.balloon_click = nullptr; break;
    case WM_CONTEXTMENU:
        // Version 4 gives the anchor point in wParam.
        show_menu(tray, static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam)));
        break;
    default: break;
    }
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The Tray is stored on WM_NCCREATE; any message before this finds no tray and goes straight
    // to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Tray* tray = tray_of(hwnd);
    if (tray) {
        if (msg == kTrayCallbackMessage) {
            on_icon_event(*tray, wparam, lparam);
            return 0;
        }
        // A high word of 0 means the command came from a menu.
        if (msg == WM_COMMAND && HIWORD(wparam) == 0) {
            const UINT command = LOWORD(wparam);
            // Commands are numbered from kFirstMenuCommand in the order of command_ids, and
            // anything outside that range is ignored; with UINT arithmetic, the first test must
            // hold before the subtraction can be trusted.
            if (command >= kFirstMenuCommand && command - kFirstMenuCommand < tray->command_ids.size()) {
                // Copy: the handler may end the loop and the tray with it.
                const std::string id = tray->command_ids[command - kFirstMenuCommand];
                tray::handle_menu_item(id, tray->actions);
            }
            return 0;
        }
        // The shell sends TaskbarCreated when the taskbar is created again, and the icon is added
        // back then; a zero id means registering the message failed, so the re-add is skipped.
        if (tray->taskbar_created && msg == tray->taskbar_created) {
            add_icon(*tray);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Adapts the state layer's login-start calls to the tray's operations; a failed query becomes
// nothing, and failures of enable and disable are dropped.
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

// An accelerator that doesn't parse is shown exactly as given.
std::wstring windows_accelerator_text(std::string_view accelerator) {
    auto combination = tray::parse_key_combination(accelerator);
    if (!combination) return wide(accelerator);
    return wide(tray::key_combination_text(*combination, tray::KeyNames::Windows));
}

HICON icon_from_png(std::span<const std::uint8_t> png) {
    // Empty data gives null, which create_tray reports as a failure to decode the image.
    if (png.empty()) return nullptr;
    // Icon resources may hold PNG data since Windows Vista.
    return CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE, 0x00030000,
                                    0, 0, LR_DEFAULTCOLOR);
}

std::expected<std::unique_ptr<Tray>, std::string> make_tray(bool login_start_enabled, tray::TrayMenuActions actions,
                                                            HICON icon) {
    auto tray = std::make_unique<Tray>();
    tray->icon = icon;
    tray->tooltip = wide(tray::kTrayTooltip);
    tray->actions = std::move(actions);
    Tray* raw = tray.get();
    // Captures the raw pointer; the Tray stays at the same address when ownership moves to the
    // shared_ptr in create_tray, so the pointer stays valid.
    tray->actions.set_login_mark = [raw](bool checked) {
        CheckMenuItem(raw->menu, raw->login_command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    };

    tray->menu = CreatePopupMenu();
    if (!tray->menu) return std::unexpected("creating the tray menu: " + error_text(GetLastError()));
    for (const auto& item : tray::tray_menu(login_start_enabled)) {
        BOOL added;
        if (item.kind == tray::MenuItemKind::Separator) {
            added = AppendMenuW(tray->menu, MF_SEPARATOR, 0, nullptr);
        } else {
            // Item i gets the command kFirstMenuCommand + i, where i counts only non-separator
            // items; tray_proc and menu_command depend on this numbering.
            const UINT command = kFirstMenuCommand + static_cast<UINT>(tray->command_ids.size());
            tray->command_ids.push_back(item.id);
            std::wstring label = wide(item.label);
            // Text after a tab is drawn in the menu's right-aligned shortcut column.
            if (!item.accelerator.empty()) label += L"\t" + windows_accelerator_text(item.accelerator);
            UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
            if (item.kind == tray::MenuItemKind::Check) flags |= item.checked ? MF_CHECKED : MF_UNCHECKED;
            // Remembered so that set_login_mark can check or uncheck this item by its command.
            if (item.id == "login") tray->login_command = command;
            added = AppendMenuW(tray->menu, flags, command, label.c_str());
        }
        if (!added) {
            const DWORD error = GetLastError();
            DestroyMenu(tray->menu);
            return std::unexpected("adding a tray menu item: " + error_text(error));
        }
    }

    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = tray_proc;
    wc.hInstance = module;
    wc.lpszClassName = kTrayWindowClass;
    // A class left registered by an earlier tray in the same run is accepted.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        DestroyMenu(tray->menu);
        return std::unexpected("registering the tray window class: " + error_text(error));
    }
    // A hidden top-level window: message-only windows miss the shell's
    // TaskbarCreated broadcast.
    tray->window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   module, raw);
    if (!tray->window) {
        const DWORD error = GetLastError();
        DestroyMenu(tray->menu);
        return std::unexpected("creating the tray window: " + error_text(error));
    }
    // Returns 0 on failure; tray_proc then never matches it and does not add the icon again.
    tray->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    // The window must exist first, because the icon's callback messages go to it.
    if (!add_icon(*tray)) {
        const DWORD error = GetLastError();
        DestroyWindow(tray->window);
        DestroyMenu(tray->menu);
        return std::unexpected("adding the tray icon: " + error_text(error));
    }
    return tray;
}

void destroy_tray(Tray& tray) {
    if (tray.window) {
        NOTIFYICONDATAW data = icon_data(tray);
        Shell_NotifyIconW(NIM_DELETE, &data);
        // Clears the stored pointer first, so messages sent during DestroyWindow don't reach the
        // Tray.
        SetWindowLongPtrW(tray.window, GWLP_USERDATA, 0);
        DestroyWindow(tray.window);
        tray.window = nullptr;
    }
    if (tray.menu) {
        DestroyMenu(tray.menu);
        tray.menu = nullptr;
    }
}

bool menu_item_checked(const Tray& tray, std::string_view id) {
    const UINT command = menu_command(tray, id);
    if (!command) return false;
    const UINT state = GetMenuState(tray.menu, command, MF_BYCOMMAND);
    // GetMenuState returns -1 when the menu has no item with that command.
    return state != static_cast<UINT>(-1) && (state & MF_CHECKED);
}

// Returns 0 when no item has that id.
UINT menu_command(const Tray& tray, std::string_view id) {
    for (std::size_t i = 0; i < tray.command_ids.size(); ++i)
        if (tray.command_ids[i] == id) return kFirstMenuCommand + static_cast<UINT>(i);
    return 0;
}

// Null until create_tray has succeeded.
Tray* running_tray() { return g_tray_app && g_tray_app->tray ? g_tray_app->tray.get() : nullptr; }

Status create_tray(App& app) {
    tray::TrayMenuActions actions;
    actions.show_main_window = [&app] { return window::show_main_window(app); };
    actions.login = login_ops(app);
    actions.request_quit = [&app](int status) {
        if (app.request_quit) app.request_quit(status);
    };
    // A failed query leaves the item unchecked.
    const bool login_on = actions.login.is_enabled().value_or(false);
    auto png = embedded_asset(tray::kTrayImageAsset);
    if (!png) return std::unexpected("couldn't decode the tray image: " + std::string(tray::kTrayImageAsset) + " is missing");
    // The PNG bytes are loaded as an icon resource; on failure, GetLastError supplies the reason.
    HICON icon = icon_from_png(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    if (!icon) return std::unexpected("couldn't decode the tray image: " + error_text(GetLastError()));
    auto made = make_tray(login_on, std::move(actions), icon);
    if (!made) {
        // make_tray doesn't take the icon on failure, so it is destroyed here.
        DestroyIcon(icon);
        return std::unexpected(made.error());
    }
    // The deleter removes the icon from the notification area and destroys the window and menu,
    // then frees the icon and the Tray.
    std::shared_ptr<Tray> tray(made->release(), [](Tray* t) {
        destroy_tray(*t);
        if (t->icon) DestroyIcon(t->icon);
        delete t;
    });
    app.tray = std::move(tray);
    // Set last, so running_tray sees a tray only once it is fully built.
    g_tray_app = &app;
    return {};
}

}  // namespace olvary::platform
