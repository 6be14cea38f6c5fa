// olvary.exe under Wine, beside the stand-in runtime, driven from outside
// the way the desktop drives it: a deep link launched through the shell, the
// quick-add hotkey pressed on the keyboard, a page's notification shown as a
// balloon, and a later launch bringing the window forward as the X server
// sees it. The stand-in writes what the program asked of the page to a log.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "running_program.hpp"
#include "support.hpp"
#include "unix_side.hpp"
#include "webview2_double/webview2_double.hpp"

namespace {

using namespace olvary::wintest;
namespace wd = webview2_double;

constexpr wchar_t kWebApp[] = L"https://app.olvary.test";
constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\olvary";

class ProgramShell : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = unique_temp(L"olvary-double") += L".log";
        SetEnvironmentVariableW(wd::kLogVariable, log_.c_str());
        SetEnvironmentVariableW(L"OLVARY_URL", kWebApp);
    }
    void TearDown() override {
        if (program_ && program_->started() && !program_->wait(0) && tray_) {
            PostMessageW(tray_, WM_COMMAND, MAKEWPARAM(tray_command("quit"), 0), 0);
            program_->wait(20000);
        }
        program_.reset();
        SetEnvironmentVariableW(wd::kLogVariable, nullptr);
        SetEnvironmentVariableW(L"OLVARY_URL", nullptr);
        DeleteFileW(log_.c_str());
    }

    // A hidden start, up to the tray and the stand-in's view.
    void start_hidden() {
        program_ = std::make_unique<Running>(std::vector<std::wstring>{program_with_double().wstring(), L"--hidden"});
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(pump_until([&] {
            main_ = program_->window(kMainClass);
            tray_ = program_->window(kTrayClass);
            page_ = program_->window(wd::kControlClass);
            return main_ && tray_ && page_;
        }, 30000)) << program_->output();
        // The view exists once it loads the start page.
        ASSERT_TRUE(wait_for_line("navigate https://app.olvary.test/app", 30000)) << read_file(log_);
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::string text = read_file(log_);
        for (std::size_t at = 0; at < text.size();) {
            const auto end = text.find('\n', at);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    bool logged(const std::string& line) const {
        for (const auto& l : log_lines())
            if (l == line) return true;
        return false;
    }
    bool wait_for_line(const std::string& line, DWORD ms = 15000) {
        return pump_until([&] { return logged(line); }, ms);
    }

    // The page's side of the stand-in.
    bool tell_page(wd::Control code, const std::wstring& text) {
        COPYDATASTRUCT data{code, static_cast<DWORD>(text.size() * sizeof(wchar_t)), const_cast<wchar_t*>(text.data())};
        DWORD_PTR answer = 0;
        return SendMessageTimeoutW(page_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                                   &answer) &&
               answer == 1;
    }

    std::filesystem::path log_;
    std::unique_ptr<Running> program_;
    HWND main_ = nullptr, tray_ = nullptr, page_ = nullptr;
};

// The program's scheme keys under HKCU, copied to HKLM for the time of a
// test: Wine 8's shell reads classes from the machine's hive only.
class MachineMirror {
public:
    MachineMirror() {
        HKEY user = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSchemeKey, 0, KEY_READ, &user) != ERROR_SUCCESS) return;
        HKEY machine = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSchemeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine,
                            nullptr) == ERROR_SUCCESS) {
            made_ = RegCopyTreeW(user, nullptr, machine) == ERROR_SUCCESS;
            RegCloseKey(machine);
        }
        RegCloseKey(user);
    }
    ~MachineMirror() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSchemeKey); }
    bool made() const { return made_; }

private:
    bool made_ = false;
};

TEST_F(ProgramShell, DeepLinkThroughTheShellReachesTheRunningCopy) {
    ASSERT_NO_FATAL_FAILURE(start_hidden());
    // The running copy registered the scheme for the user, command last.
    ASSERT_TRUE(pump_until([] {
        DWORD size = 0;
        return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\olvary\\shell\\open\\command", nullptr,
                            RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS &&
               size > sizeof(wchar_t);
    }, 20000));
    MachineMirror mirror;
    ASSERT_TRUE(mirror.made());

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = L"olvary://lists/inbox?sort=due";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info)) << "error " << GetLastError();
    ASSERT_NE(info.hProcess, nullptr) << "the shell started no program";
    // The launched copy hands the link over and ends with 0.
    ASSERT_TRUE(pump_until([&] { return WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0; }, 30000));
    DWORD status = 99;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hProcess);
    EXPECT_EQ(status, 0u);

    EXPECT_TRUE(wait_for_line("navigate https://app.olvary.test/lists/inbox?sort=due")) << read_file(log_);
    EXPECT_TRUE(IsWindowVisible(main_));
}

TEST_F(ProgramShell, AForwardedLinkIsOfferedToTheLoadedPageFirst) {
    ASSERT_NO_FATAL_FAILURE(start_hidden());
    ASSERT_TRUE(tell_page(wd::kFinishLoad, L""));
    ASSERT_TRUE(wait_for_line("loaded https://app.olvary.test/app")) << read_file(log_);

    // The page's routing hook takes the first link: the page stays.
    ASSERT_TRUE(tell_page(wd::kScriptAnswer, L"true"));
    auto taken = run({program_with_double().wstring(), L"olvary://item/abc"});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->exit_code, 0u) << taken->output;
    const auto asked = [&](const std::string& address) {
        for (const auto& line : log_lines())
            if (line.starts_with("execute ") && line.find("__olvaryNavigate") != std::string::npos &&
                line.find("\"" + address + "\"") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(pump_until([&] { return asked("https://app.olvary.test/app?item=abc"); }, 15000)) << read_file(log_);

    // It declines the next: the window loads it. The answers come in order,
    // so the first one has been read by now.
    ASSERT_TRUE(tell_page(wd::kScriptAnswer, L"false"));
    auto declined = run({program_with_double().wstring(), L"olvary://item/def"});
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->exit_code, 0u) << declined->output;
    EXPECT_TRUE(wait_for_line("navigate https://app.olvary.test/app?item=def")) << read_file(log_);
    EXPECT_TRUE(asked("https://app.olvary.test/app?item=def"));
    EXPECT_FALSE(logged("navigate https://app.olvary.test/app?item=abc")) << read_file(log_);
}

TEST_F(ProgramShell, QuickAddHotkeyShowsTheWindowAndRunsThePageHook) {
    ASSERT_NO_FATAL_FAILURE(start_hidden());
    ASSERT_FALSE(IsWindowVisible(main_));
    // The shortcut is registered right after its window is made.
    ASSERT_TRUE(pump_until([] { return FindWindowExW(HWND_MESSAGE, nullptr, L"com.olvary.desktop-hotkey", nullptr); },
                           20000));
    auto keys = run({peer_exe().wstring(), L"keys"});
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->exit_code, 0u) << keys->output;
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(main_) != FALSE; }, 15000));
    EXPECT_TRUE(wait_for_line("execute window.__olvaryQuickAdd && window.__olvaryQuickAdd()")) << read_file(log_);
}

// The window the X server's window manager calls active, and the one it
// stacks on top of the others.
std::string x_side() {
    const auto list = [](const std::vector<unsigned long>& ids) {
        std::string out;
        for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
        return out;
    };
    return "active " + list(root_windows("_NET_ACTIVE_WINDOW")) + ", stacking " +
           list(root_windows("_NET_CLIENT_LIST_STACKING"));
}

bool x_active_and_on_top(unsigned long x) {
    const auto stacking = root_windows("_NET_CLIENT_LIST_STACKING");
    return root_windows("_NET_ACTIVE_WINDOW") == std::vector<unsigned long>{x} && !stacking.empty() &&
           stacking.back() == x;
}

TEST_F(ProgramShell, ASecondLaunchBringsTheWindowForwardOnTheXSide) {
    WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    ASSERT_NO_FATAL_FAILURE(start_hidden());

    // Hidden: the later launch shows it, and the window manager makes it the
    // active window, on top.
    auto second = run({program_with_double().wstring()});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exit_code, 0u) << second->output;
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(main_) != FALSE; }, 15000));
    const unsigned long x = x_window(main_);
    ASSERT_NE(x, 0u) << "no X window for the main window";
    EXPECT_TRUE(pump_until([&] { return x_active_and_on_top(x); }, 15000)) << "main " << x << ": " << x_side();

    // Visible behind a window of another program that has the focus: a later
    // launch raises it to the top of the stacking order. The window manager
    // leaves the focus where it was (so the active window stays the other),
    // while Wine reports the main window as the foreground window.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"olvary-test-cover";
    RegisterClassW(&wc);
    HWND cover = CreateWindowExW(0, wc.lpszClassName, L"cover", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 900, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    ASSERT_NE(cover, nullptr);
    ShowWindow(cover, SW_SHOW);
    SetForegroundWindow(cover);
    const unsigned long covering = x_window(cover);
    ASSERT_TRUE(pump_until([&] { return x_active_and_on_top(covering); }, 15000))
        << "cover " << covering << ": " << x_side();
    auto third = run({program_with_double().wstring()});
    ASSERT_TRUE(third);
    EXPECT_EQ(third->exit_code, 0u) << third->output;
    EXPECT_TRUE(pump_until([&] {
        const auto stacking = root_windows("_NET_CLIENT_LIST_STACKING");
        return !stacking.empty() && stacking.back() == x;
    }, 15000)) << "main " << x << ": " << x_side();
    DestroyWindow(cover);
}

// The text of the balloon that Wine's shell shows for a tray icon: a
// visible tooltip window of the balloon style, in the shell's process, read
// through WM_GETTEXT. Its title cannot be read back: Wine 8's tooltips answer
// TTM_GETTITLE with an empty title, even in their own process.
std::optional<std::wstring> shown_balloon() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            wchar_t cls[64];
            if (!GetClassNameW(hwnd, cls, 64) || std::wstring(cls) != TOOLTIPS_CLASSW) return TRUE;
            if (!IsWindowVisible(hwnd) || !(GetWindowLongW(hwnd, GWL_STYLE) & TTS_BALLOON)) return TRUE;
            *reinterpret_cast<HWND*>(data) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found) return std::nullopt;
    std::vector<wchar_t> body(1024, L'\0');
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(found, WM_GETTEXT, body.size(), reinterpret_cast<LPARAM>(body.data()), SMTO_ABORTIFHUNG,
                             5000, &length))
        return std::nullopt;
    return std::wstring(body.data(), length);
}

// Every tooltip window there is, for a failure's message.
std::string tooltips() {
    std::string out;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            wchar_t cls[64];
            if (!GetClassNameW(hwnd, cls, 64) || std::wstring(cls) != TOOLTIPS_CLASSW) return TRUE;
            wchar_t text[300] = L"";
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(hwnd, WM_GETTEXT, 300, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &ignored);
            char line[128];
            std::snprintf(line, sizeof line, "tooltip style %08lx visible %d: ",
                          static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE)), IsWindowVisible(hwnd) ? 1 : 0);
            *reinterpret_cast<std::string*>(data) += line + narrow(text) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out.empty() ? "no tooltip windows" : out;
}

TEST_F(ProgramShell, PageNotificationsShowAsBalloonsCutToFit) {
    ASSERT_NO_FATAL_FAILURE(start_hidden());
    const auto notify = [&](int id, const std::string& title, const std::string& body) {
        const std::string call = R"({"id":)" + std::to_string(id) + R"(,"cmd":"notify","args":{"title":")" + title +
                                 R"(","body":")" + body + R"("}})";
        ASSERT_TRUE(tell_page(wd::kPostMessage, std::wstring(kWebApp) + L"/app\n" + wide(call)));
        const std::string reply = "post {\"id\":" + std::to_string(id) + ",\"ok\":true";
        EXPECT_TRUE(pump_until([&] {
            for (const auto& line : log_lines())
                if (line.starts_with(reply)) return true;
            return false;
        }, 15000)) << read_file(log_);
    };
    std::optional<std::wstring> seen;
    const auto shows = [&](const std::wstring& body) {
        return pump_until([&] {
            if (auto now = shown_balloon()) seen = now;
            return seen == body;
        }, 20000);
    };

    notify(1, "Milk", "2 l of oat milk");
    EXPECT_TRUE(shows(L"2 l of oat milk")) << (seen ? narrow(*seen) : tooltips());

    // Longer than the balloon holds (255 UTF-16 units; the title 63): cut,
    // with the ellipsis in the last unit. The same balloon shows it anew.
    notify(2, std::string(80, 't'), std::string(300, 'b'));
    EXPECT_TRUE(shows(std::wstring(254, L'b') + L"\u2026")) << (seen ? narrow(*seen) : tooltips());
}

}  // namespace
