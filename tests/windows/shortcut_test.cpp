// The quick-add hotkey: registered, refused a second time with the message,
// and pressed through SendInput by another process.
#include <gtest/gtest.h>

#include "platform/windows/shortcut.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

// Records what a press does. show() returns a callback that counts each showing and hands back a
// window whose evaluate_script appends the script to scripts and reports success. Both lambdas
// capture this, so the Presses must outlive every use of the callback.
struct Presses {
    int shown = 0;
    std::vector<std::string> scripts;
    tray::ShowMainWindow show() {
        return [this]() -> std::optional<WindowHandle> {
            ++shown;
            WindowHandle w;
            w.label = "main";
            w.evaluate_script = [this](const std::string& s) {
                scripts.push_back(s);
                return true;
            };
            return w;
        };
    }
};

// Set only while a test wants WM_HOTKEY handled. hotkey_proc passes the message to default
// handling while this is null.
Presses* g_presses = nullptr;
// Counts every WM_HOTKEY that hotkey_proc handled, so a repeated press would show up as more than
// one.
int g_hotkeys = 0;

// Procedure shared by both test windows. It checks the hotkey id and passes lparam, which holds
// the modifiers and the key, on to handle_hotkey_message.
LRESULT CALLBACK hotkey_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_HOTKEY && g_presses) {
        ++g_hotkeys;
        EXPECT_EQ(wparam, static_cast<WPARAM>(kQuickAddHotkeyId));
        handle_hotkey_message(lparam, g_presses->show());
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Called twice with one class name: the second RegisterClassExW fails and its result is ignored.
// The second window then uses the class that is already registered, which has the same procedure.
// Both windows are zero-sized popups that are never shown.
HWND make_window(const wchar_t* cls) {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = hotkey_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);
    return CreateWindowExW(WS_EX_TOOLWINDOW, cls, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
}

TEST(QuickAddHotkey, RegisteredOnceRefusedTwiceAndDeliveredFromAnotherProcess) {
    HWND window = make_window(L"olvary-hotkey-test");
    HWND other = make_window(L"olvary-hotkey-test");
    ASSERT_TRUE(window && other);
    ASSERT_TRUE(register_quick_add_hotkey(window)) << "Control+Shift+Space is free at the start";

    auto second = register_quick_add_hotkey(other);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "HotKey already registered: Control+Shift+Space");
    EXPECT_EQ(shortcut_failure_line(second.error()),
              "olvary: couldn't set the quick-add shortcut: HotKey already registered: Control+Shift+Space\n");
    // The reporting variant must also return false while window holds the hotkey.
    EXPECT_FALSE(register_quick_add_or_report(other));

    Presses presses;
    g_presses = &presses;
    // The peer process presses the keys from outside. Pumping is needed because WM_HOTKEY goes to
    // window, which this thread owns.
    auto keys = wintest::run({wintest::peer_exe().wstring(), L"keys"}, {}, /*pump=*/true);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->exit_code, 0u) << keys->output;
    EXPECT_TRUE(wintest::pump_until([&] { return g_hotkeys > 0; }, 10000)) << "no WM_HOTKEY";
    // The done callback never returns true, so this pumps a full 300 ms; a second WM_HOTKEY from a
    // single press would raise g_hotkeys above 1 in that time.
    wintest::pump_until([] { return false; }, 300);  // a repeat would arrive now
    g_presses = nullptr;
    EXPECT_EQ(g_hotkeys, 1);
    EXPECT_EQ(presses.shown, 1);
    EXPECT_EQ(presses.scripts, std::vector<std::string>{std::string(tray::kQuickAddScript)});

    // Only window holds the registration; the attempt for other failed, so other has nothing to
    // unregister.
    UnregisterHotKey(window, kQuickAddHotkeyId);
    DestroyWindow(other);
    DestroyWindow(window);
}

TEST(QuickAddHotkey, OnlyControlShiftSpaceRunsQuickAdd) {
    struct Case {
        UINT modifiers, key;
        bool runs;
    };
    for (const auto& c : std::vector<Case>{{MOD_CONTROL | MOD_SHIFT, VK_SPACE, true},
                                           {MOD_CONTROL, VK_SPACE, false},
                                           {MOD_SHIFT, VK_SPACE, false},
                                           {MOD_CONTROL | MOD_SHIFT | MOD_ALT, VK_SPACE, false},
                                           {MOD_CONTROL | MOD_SHIFT, 'A', false}}) {
        Presses presses;
        // MAKELPARAM puts the modifiers in the low word and the virtual key in the high word, the
        // layout of WM_HOTKEY's lparam. For example, Control alone with Space must show nothing.
        handle_hotkey_message(MAKELPARAM(c.modifiers, c.key), presses.show());
        EXPECT_EQ(presses.shown, c.runs ? 1 : 0) << c.modifiers << " " << c.key;
    }
}

}  // namespace
}  // namespace olvary::platform
