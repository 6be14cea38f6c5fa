// A page's notification as a balloon of the tray icon.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/notifications.hpp"
#include "platform/windows/tray.hpp"
#include "windows/webview.hpp"

namespace olvary::platform {

void show_notification(const window::Notification& notification) {
    // Shown by the tray icon as a balloon (a toast on Windows 10 and 11).
    Tray* shown_by = running_tray();
    if (!shown_by) return;
    Tray& tray = *shown_by;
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
    tray.balloon_click = on_click ? std::function<void()>([on_click] { on_click({}); }) : nullptr;
}

}  // namespace olvary::platform
