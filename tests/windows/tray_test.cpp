// The tray icon in Wine's notification area, its menu's check mark over the
// real login entry, and the Quit item ending the message loop.
#include <gtest/gtest.h>

// The registry seam's names are also Win32 macros: it comes before windows.h.
#include "platform/windows/registry.hpp"
#include "windows/login_start.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/tray.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

// Tray actions over the real registry. show_main_window counts calls, the login entries read,
// enable and disable the login-start entry for settings, and request_quit posts WM_QUIT with its
// status. The lambdas capture this, so the Fixture must outlive any tray that uses them.
struct Fixture {
    int shown = 0;
    windows::Registry registry = system_registry();
    // A test-only entry name and executable path, so the test reads and writes its own login
    // entry.
    state::LoginStartSettings settings{"olvary-tray-test", "C:\\olvary\\olvary.exe", {"--hidden"}, ""};

    tray::TrayMenuActions actions() {
        tray::TrayMenuActions a;
        a.show_main_window = [this]() -> std::optional<WindowHandle> {
            ++shown;
            WindowHandle w;
            w.evaluate_script = [](const std::string&) { return true; };
            return w;
        };
        a.login.is_enabled = [this]() -> std::optional<bool> {
            auto answer = windows::is_login_start_enabled(registry, settings);
            // A failed registry read becomes nullopt instead of an on or off answer.
            return answer ? std::optional<bool>(*answer) : std::nullopt;
        };
        // Errors from enabling and disabling are discarded; the tests check the result through the
        // registry instead.
        a.login.enable = [this] { (void)windows::enable_login_start(registry, settings); };
        a.login.disable = [this] { (void)windows::disable_login_start(registry, settings); };
        a.request_quit = [](int status) { PostQuitMessage(status); };
        return a;
    }
};

// Reads the PNG from the source tree by its Z: path and decodes it into an icon; the test checks
// for null.
HICON tray_image() {
    const auto png = wintest::read_file(wintest::host_path(OLVARY_SOURCE_DIR "/assets/tray-icon.png"));
    return icon_from_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
}

// Looks the label up by the item's command number, and only the first 127 characters are read.
std::wstring label_of(const Tray& tray, std::string_view id) {
    wchar_t text[128] = {};
    GetMenuStringW(tray.menu, menu_command(tray, id), text, 128, MF_BYCOMMAND);
    return text;
}

TEST(Tray, IconIsAddedWithTheMenuOfSixEntries) {
    HICON icon = tray_image();
    ASSERT_TRUE(icon) << "the tray image asset decodes";
    Fixture f;
    auto tray = make_tray(true, f.actions(), icon);
    ASSERT_TRUE(tray) << tray.error();

    // The shell knows the icon: changing it works until it is removed.
    NOTIFYICONDATAW probe{sizeof probe};
    probe.hWnd = (*tray)->window;
    probe.uID = (*tray)->icon_id;
    // NIM_MODIFY with only the window and the id succeeds only while the icon exists, so the same
    // probe checks the icon both before and after destroy_tray.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));

    ASSERT_EQ(GetMenuItemCount((*tray)->menu), 6);
    EXPECT_EQ(label_of(**tray, "open"), L"Open olvary");
    EXPECT_EQ(label_of(**tray, "add"), L"Add an item\u2026\tCtrl+Shift+Space");
    EXPECT_EQ(label_of(**tray, "login"), L"Start at login");
    EXPECT_EQ(label_of(**tray, "quit"), L"Quit olvary");
    // Separators at positions 2 and 4 leave four commands, the ones whose labels are checked
    // above.
    for (int separator : {2, 4}) EXPECT_TRUE(GetMenuState((*tray)->menu, separator, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(menu_item_checked(**tray, "login"));

    destroy_tray(**tray);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &probe));
    DestroyIcon(icon);
}

TEST(Tray, LeftReleaseShowsTheWindowAndTheLoginItemFollowsTheRegistry) {
    Fixture f;
    (void)windows::disable_login_start(f.registry, f.settings);
    auto tray = make_tray(false, f.actions(), LoadIconW(nullptr, IDI_APPLICATION));
    ASSERT_TRUE(tray) << tray.error();
    HWND w = (*tray)->window;

    // Callback messages carry the mouse event in the low word of lparam and the icon id in the
    // high word. None of these events may show the window; only a left-button release does.
    for (UINT event : {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_RBUTTONUP, WM_MBUTTONUP})
        SendMessageW(w, kTrayCallbackMessage, 0, MAKELPARAM(event, (*tray)->icon_id));
    EXPECT_EQ(f.shown, 0);
    SendMessageW(w, kTrayCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, (*tray)->icon_id));
    EXPECT_EQ(f.shown, 1);
    // WM_COMMAND carries the item's command number in wparam, as menu_command gives it.
    SendMessageW(w, WM_COMMAND, menu_command(**tray, "open"), 0);
    EXPECT_EQ(f.shown, 2);

    EXPECT_FALSE(menu_item_checked(**tray, "login"));
    // Each selection toggles the entry, and both the check mark and the registry are checked
    // afterwards.
    SendMessageW(w, WM_COMMAND, menu_command(**tray, "login"), 0);
    EXPECT_TRUE(menu_item_checked(**tray, "login"));
    EXPECT_EQ(windows::is_login_start_enabled(f.registry, f.settings), true);
    SendMessageW(w, WM_COMMAND, menu_command(**tray, "login"), 0);
    EXPECT_FALSE(menu_item_checked(**tray, "login"));
    EXPECT_EQ(windows::is_login_start_enabled(f.registry, f.settings), false);
    destroy_tray(**tray);
}

TEST(Tray, QuitItemEndsTheMessageLoopWithStatusZero) {
    Fixture f;
    auto tray = make_tray(false, f.actions(), LoadIconW(nullptr, IDI_APPLICATION));
    ASSERT_TRUE(tray) << tray.error();
    // As a menu selection arrives: posted to the tray window.
    PostMessageW((*tray)->window, WM_COMMAND, menu_command(**tray, "quit"), 0);
    // A thread timer with no window delivers WM_TIMER to this loop, so after 10 s it ends a loop
    // that the quit item never ended.
    const UINT_PTR watchdog = SetTimer(nullptr, 0, 10000, nullptr);
    MSG msg;
    int status = -1;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT, whose wParam is the status given to PostQuitMessage.
        if (got == 0) {
            status = static_cast<int>(msg.wParam);
            break;
        }
        // Only this watchdog's tick stops the loop; every other message is dispatched.
        if (msg.message == WM_TIMER && msg.wParam == watchdog) break;
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, watchdog);
    EXPECT_EQ(status, 0) << "the loop did not end through the quit item";
    destroy_tray(**tray);
}

}  // namespace
}  // namespace olvary::platform
