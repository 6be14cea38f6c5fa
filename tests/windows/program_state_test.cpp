// olvary.exe's persisted state under Wine, beside the stand-in runtime so
// that the window exists: the window-state file written at the tray's Quit
// and applied at the next start, and the login entry switched from the
// running program's tray menu.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "running_program.hpp"
#include "state/window_state.hpp"
#include "support.hpp"

namespace {

using namespace olvary::wintest;
using olvary::state::SavedWindowGeometry;

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// This test's own application-data folders: the user's roaming and local
// folders are pointed at fresh ones the way folder redirection does it (the
// "User Shell Folders" values that SHGetKnownFolderPath reads; Wine keeps no
// known folder in the environment), and pointed back afterwards.
class ThrowawayProfile {
public:
    ThrowawayProfile() : root_(unique_temp(L"olvary-profile")) {
        for (auto& [value, folder] : folders_) {
            const auto dir = root_ / folder;
            std::filesystem::create_directories(dir);
            wchar_t old[MAX_PATH * 2] = {};
            DWORD size = sizeof old;
            if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, value.c_str(), RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                             nullptr, old, &size) == ERROR_SUCCESS)
                saved_.emplace_back(value, old);
            set(value, dir.wstring());
        }
    }
    ~ThrowawayProfile() {
        for (const auto& [value, old] : saved_) set(value, old);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path state_file() const { return root_ / L"Roaming" / L"com.olvary.desktop" / L".window-state.json"; }
    bool redirected() const { return saved_.size() == folders_.size(); }

private:
    static void set(const std::wstring& value, const std::wstring& path) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, value.c_str(), REG_EXPAND_SZ, path.c_str(),
                        static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    std::filesystem::path root_;
    std::vector<std::pair<std::wstring, std::wstring>> folders_{{L"AppData", L"Roaming"}, {L"Local AppData", L"Local"}};
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

struct Started {
    HWND main = nullptr;
    HWND tray = nullptr;
};

// Waits for the program's main window and tray window.
Started wait_for_windows(const Running& program) {
    Started s;
    pump_until([&] {
        s.main = program.window(kMainClass);
        s.tray = program.window(kTrayClass);
        return s.main && s.tray;
    }, 30000);
    return s;
}

// The store takes the window's first moves after it is shown for the echo
// of its own restore until they pause: the test waits that out before it
// moves the window as a user would, and again before the store reads it.
void let_the_window_settle() {
    pump_until([] { return false; }, static_cast<DWORD>(3 * olvary::state::kSettleDelay.count()));
}

// Quits through the tray's Quit item; the exit status.
std::optional<DWORD> quit(Running& program, HWND tray) {
    PostMessageW(tray, WM_COMMAND, MAKEWPARAM(tray_command("quit"), 0), 0);
    return program.wait(20000);
}

std::optional<SavedWindowGeometry> saved_main(const ThrowawayProfile& profile) {
    auto table = olvary::state::parse_geometry_file(read_file(profile.state_file()));
    if (!table || !table->contains("main")) return std::nullopt;
    return table->at("main");
}

RECT window_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT client_rect(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// Runs the program with these arguments until its windows exist.
#define START(program, windows, ...)                                      \
    Running program({program_with_double().wstring(), ##__VA_ARGS__});   \
    ASSERT_TRUE(program.started());                                      \
    Started windows = wait_for_windows(program);                         \
    ASSERT_TRUE(windows.main && windows.tray) << program.output()

TEST(ProgramState, WindowPlacementIsSavedAtQuitAndRestoredAtTheNextStartMaximisedIncluded) {
    ThrowawayProfile profile;
    ASSERT_TRUE(profile.redirected());
    const int x = 123, y = 87;
    LONG inner_width = 0, inner_height = 0;
    {
        // First run, no file yet: the user moves and resizes the window.
        START(program, w);
        ASSERT_TRUE(pump_until([&] { return IsWindowVisible(w.main) != FALSE; }, 10000));
        let_the_window_settle();
        ASSERT_TRUE(SetWindowPos(w.main, nullptr, x, y, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_TRUE(pump_until([&] { return window_rect(w.main).left == x && window_rect(w.main).top == y; }, 5000));
        inner_width = client_rect(w.main).right;
        inner_height = client_rect(w.main).bottom;
        let_the_window_settle();
        EXPECT_EQ(quit(program, w.tray), 0u) << program.output();
    }
    auto saved = saved_main(profile);
    ASSERT_TRUE(saved) << "state file: " << read_file(profile.state_file());
    EXPECT_EQ(*saved, (SavedWindowGeometry{static_cast<std::uint32_t>(inner_width),
                                           static_cast<std::uint32_t>(inner_height), x, y, saved->prev_x,
                                           saved->prev_y, false, true, true, false}));
    RECT maximised{};
    {
        // Next start: the window comes back there. The user maximises it.
        START(program, w);
        ASSERT_TRUE(pump_until([&] { return IsWindowVisible(w.main) != FALSE; }, 10000));
        EXPECT_EQ(window_rect(w.main).left, x);
        EXPECT_EQ(window_rect(w.main).top, y);
        EXPECT_EQ(client_rect(w.main).right, inner_width);
        EXPECT_EQ(client_rect(w.main).bottom, inner_height);
        EXPECT_FALSE(IsZoomed(w.main));
        let_the_window_settle();
        ShowWindow(w.main, SW_MAXIMIZE);
        ASSERT_TRUE(pump_until([&] { return IsZoomed(w.main) != FALSE; }, 5000));
        maximised = window_rect(w.main);
        let_the_window_settle();
        EXPECT_EQ(quit(program, w.tray), 0u) << program.output();
    }
    saved = saved_main(profile);
    ASSERT_TRUE(saved) << "state file: " << read_file(profile.state_file());
    // The size and the place from before the maximise are the ones to come
    // back to; the maximised place is where the window was last.
    EXPECT_EQ(*saved, (SavedWindowGeometry{static_cast<std::uint32_t>(inner_width),
                                           static_cast<std::uint32_t>(inner_height), maximised.left, maximised.top,
                                           x, y, true, true, true, false}));
    const std::string maximised_file = read_file(profile.state_file());
    {
        // A login start: the hidden window waits at the place and size to
        // come back to, and a tray click shows it maximised.
        START(program, w, L"--hidden");
        EXPECT_FALSE(IsWindowVisible(w.main));
        EXPECT_EQ(window_rect(w.main).left, x);
        EXPECT_EQ(window_rect(w.main).top, y);
        EXPECT_EQ(client_rect(w.main).right, inner_width);
        EXPECT_EQ(client_rect(w.main).bottom, inner_height);
        PostMessageW(w.tray, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONUP, 1));
        ASSERT_TRUE(pump_until([&] { return IsWindowVisible(w.main) != FALSE; }, 10000));
        EXPECT_TRUE(IsZoomed(w.main));
        WINDOWPLACEMENT placement{sizeof placement};
        ASSERT_TRUE(GetWindowPlacement(w.main, &placement));
        EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
        let_the_window_settle();
        EXPECT_EQ(quit(program, w.tray), 0u) << program.output();
    }
    // A run that changed nothing writes the same file again.
    EXPECT_EQ(read_file(profile.state_file()), maximised_file);
}

TEST(ProgramState, APlaceOffEveryMonitorIsLeftToTheSystemAndTheSizeStillApplies) {
    ThrowawayProfile profile;
    ASSERT_TRUE(profile.redirected());
    std::filesystem::create_directories(profile.state_file().parent_path());
    {
        // A monitor that is gone: the window was left far off the screen.
        SavedWindowGeometry gone{640, 500, -5000, -4000, 0, 0, false, true, true, false};
        std::ofstream(profile.state_file(), std::ios::binary) << olvary::state::serialize_geometry_table({{"main", gone}});
    }
    START(program, w);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(w.main) != FALSE; }, 10000));
    const RECT outer = window_rect(w.main);
    EXPECT_GT(outer.right, 0);
    EXPECT_GT(outer.bottom, 0);
    EXPECT_EQ(client_rect(w.main).right, 640);
    EXPECT_EQ(client_rect(w.main).bottom, 500);
    let_the_window_settle();
    EXPECT_EQ(quit(program, w.tray), 0u) << program.output();
    // The file holds where the window came up, not the lost place.
    auto saved = saved_main(profile);
    ASSERT_TRUE(saved) << read_file(profile.state_file());
    EXPECT_EQ(saved->x, outer.left);
    EXPECT_EQ(saved->y, outer.top);
    EXPECT_EQ(saved->width, 640u);
    EXPECT_EQ(saved->height, 500u);
}

const std::wstring kRun = L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kUserRun = L"HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value of that name, read in place (a loop of `reg` runs would
// take seconds each round under Wine).
bool has_run_value(HKEY hive, const wchar_t* name) {
    return RegGetValueW(hive, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

void remove_login_entries() {
    for (const auto& key : {kRun, kUserRun}) run({L"reg.exe", L"delete", key, L"/v", L"olvary", L"/f"});
}

struct Image {
    int width = 0;
    std::vector<COLORREF> pixels;
    bool operator==(const Image&) const = default;
};

// The columns where two images of one size differ; empty when they do not.
std::set<int> changed_columns(const Image& a, const Image& b) {
    std::set<int> columns;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) columns.insert(static_cast<int>(i % static_cast<std::size_t>(a.width)));
    return columns;
}

// The running program's tray menu as it shows on the screen: opened as a
// right click on the icon would, read from the screen, and closed again.
// Empty when it did not open.
Image menu_on_screen(const Running& program, HWND tray) {
    PostMessageW(tray, WM_APP + 1, MAKEWPARAM(200, 200), MAKELPARAM(WM_CONTEXTMENU, 1));
    HWND popup = nullptr;
    if (!pump_until([&] { return (popup = program.window(L"#32768")) && IsWindowVisible(popup); }, 10000)) return {};
    Image image, again;
    auto read = [&] {
        const RECT r = window_rect(popup);
        const int width = r.right - r.left, height = r.bottom - r.top;
        Image out{width, {}};
        if (width <= 0 || height <= 0) return out;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (bits && BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
            GdiFlush();
            const auto* p = static_cast<const COLORREF*>(bits);
            out.pixels.assign(p, p + static_cast<std::size_t>(width) * height);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return out;
    };
    // Painted once two reads agree.
    pump_until([&] {
        image = std::exchange(again, read());
        return !again.pixels.empty() && image == again;
    }, 10000);
    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    pump_until([&] { return !IsWindowVisible(popup); }, 5000);
    return again;
}

TEST(ProgramState, StartAtLoginIsSwitchedFromTheRunningProgramsTrayMenu) {
    ThrowawayProfile profile;
    ASSERT_TRUE(profile.redirected());
    remove_login_entries();
    START(program, w, L"--hidden");
    // The item's command, as the menu's WM_COMMAND carries it. Its check
    // mark is read off the screen: Wine keeps menus per process, and
    // GetMenuState on the handle that the open popup gives (MN_GETHMENU)
    // fails from here.
    const UINT login = tray_command("login");
    ASSERT_NE(login, 0u);
    const Image menu_off = menu_on_screen(program, w.tray);
    ASSERT_FALSE(menu_off.pixels.empty()) << "the tray menu did not open";

    // On: the machine-wide Run value (Wine runs programs as an administrator)
    // starts this very executable hidden.
    PostMessageW(w.tray, WM_COMMAND, MAKEWPARAM(login, 0), 0);
    EXPECT_TRUE(pump_until([] { return has_run_value(HKEY_LOCAL_MACHINE, L"olvary"); }, 10000));
    const auto entry = reg_query_value(kRun, L"olvary");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, "REG_SZ");
    EXPECT_EQ(entry->data, narrow(program_with_double().wstring()) + " --hidden");
    // The menu as shown now differs only in the check-mark column at the
    // left of the items.
    const Image menu_on = menu_on_screen(program, w.tray);
    ASSERT_EQ(menu_on.width, menu_off.width);
    const std::set<int> changed = changed_columns(menu_off, menu_on);
    ASSERT_FALSE(changed.empty()) << "the menu shows the same with the entry on";
    EXPECT_LT(*changed.rbegin(), GetSystemMetrics(SM_CXMENUCHECK) + 8) << "more than the mark changed";

    // Off again: the value is gone, and the menu shows as at the start.
    PostMessageW(w.tray, WM_COMMAND, MAKEWPARAM(login, 0), 0);
    EXPECT_TRUE(pump_until([] { return !has_run_value(HKEY_LOCAL_MACHINE, L"olvary"); }, 10000));
    EXPECT_FALSE(has_run_value(HKEY_CURRENT_USER, L"olvary"));
    EXPECT_TRUE(menu_on_screen(program, w.tray) == menu_off);

    EXPECT_EQ(quit(program, w.tray), 0u) << program.output();
    remove_login_entries();
}

}  // namespace
