// The WebView2 host against a stand-in runtime: what it asks of the runtime
// when the main window is made, and how it answers the runtime's events.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/acl.hpp"
#include "app/config.hpp"
#include "instance/deep_links.hpp"
#include "platform/main_window.hpp"
#include "platform/windows/webview_host.hpp"
#include "platform/windows/wide.hpp"
#include "webview2_double/webview2_double.hpp"
#include "window/main_window.hpp"
#include "window/notify.hpp"

namespace {

using namespace olvary;
namespace wd = webview2_double;

constexpr const wchar_t* kWebApp = L"https://app.olvary.test";

class WebViewHost : public ::testing::Test {
protected:
    void SetUp() override {
        wd::reset();
        host.app = &app;
        host.create_environment = wd::create_environment;
        // Addresses the host sends to the system browser are collected here instead of launched,
        // so tests can compare exact addresses and counts.
        host.open_in_browser = [this](const std::string& address) { opened.push_back(address); };
        auto config = build_config(nullptr);
        ASSERT_TRUE(config);
        app.config = *config;
        // The authority is built from app.config's manifests, so it can only be made after the
        // config is assigned on the line above.
        app.acl = std::make_shared<PermissionAuthority>(app.config->manifests);
        // TearDown sets app.host back to nullptr, so no later test sees a pointer into this
        // fixture's host member.
        platform::install_host(app, host);
        // Notifications are kept by title only; the message tests compare this list to {"Milk"} or
        // to empty.
        window::register_commands(app, [this](const window::Notification& n) { notes.push_back(n.title); });
        auto web_app = url::parse(platform::narrow(kWebApp));
        ASSERT_TRUE(web_app);
        auto pattern = url::join(*web_app, "/*");
        ASSERT_TRUE(pattern);
        ASSERT_TRUE(window::grant_page_permissions(app, *pattern));
        auto made = platform::create_main_window(app, *web_app, true);
        ASSERT_TRUE(made) << made.error();
        ASSERT_TRUE(wd::pump_until([] { return wd::record().controller_created; }));
        ASSERT_TRUE(wd::pump_until([this] { return host.webview.get() != nullptr; }));
    }
    // The view and controller are released before their parent window is destroyed, and app.host
    // is cleared because host dies with the fixture.
    void TearDown() override {
        host.webview = {};
        host.controller = {};
        if (host.main_window) DestroyWindow(host.main_window);
        app.host = nullptr;
    }

    App app;
    platform::Host host;
    std::vector<std::string> opened;
    std::vector<std::string> notes;
};

// The view is parented to the main window, uses a data folder under LOCALAPPDATA, gets four
// scripts at document creation, and makes exactly one start navigation, to the web app's /app
// page.
TEST_F(WebViewHost, MakesTheViewWithProfileScriptsAndStartPage) {
    const auto& r = wd::record();
    EXPECT_EQ(r.parent, host.main_window);
    wchar_t local[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    EXPECT_EQ(r.user_data_folder, std::wstring(local) + L"\\com.olvary.desktop");
    ASSERT_EQ(r.navigations.size(), 1u);
    EXPECT_EQ(r.navigations[0], std::wstring(kWebApp) + L"/app");
    // The bridge, its relay to the runtime's channel, the page bridge and the
    // notification shim, at document creation.
    ASSERT_EQ(r.scripts.size(), 4u);
    EXPECT_NE(r.scripts[0].find(L"__olvaryHost"), std::wstring::npos);
    EXPECT_NE(r.scripts[1].find(L"chrome.webview"), std::wstring::npos);
    EXPECT_FALSE(r.host_objects_allowed);
    EXPECT_FALSE(r.dev_tools_enabled);
    // The controller is made visible while the top-level window stays hidden; the two are checked
    // separately.
    EXPECT_TRUE(r.visible);
    // Hidden start: the window exists and is not shown.
    EXPECT_FALSE(IsWindowVisible(host.main_window));
}

// In each case, the host's answer (cancel or not) and whether the address was handed to the system
// browser instead.
struct NavigationCase {
    const char* name;
    const wchar_t* target;
    bool cancelled;
    bool opened;
};
void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.name; }

class WebViewNavigation : public WebViewHost, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(WebViewNavigation, FollowsTheNavigationRule) {
    const auto& c = GetParam();
    const auto answer = wd::navigation_starting(c.target, true);
    EXPECT_EQ(answer.cancelled, c.cancelled);
    if (c.opened) {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], platform::narrow(c.target));
    } else {
        EXPECT_TRUE(opened.empty());
    }
}

// Only the exact origin stays in the view: the same host on another port or over plain http counts
// as foreign. Foreign targets, mailto included, are cancelled and opened outside; about:blank is
// allowed without opening anything.
INSTANTIATE_TEST_SUITE_P(
    , WebViewNavigation,
    ::testing::Values(NavigationCase{"SameOrigin", L"https://app.olvary.test/app/list/3", false, false},
                      NavigationCase{"Foreign", L"https://example.com/x", true, true},
                      NavigationCase{"OtherPort", L"https://app.olvary.test:8443/app", true, true},
                      NavigationCase{"PlainHttp", L"http://app.olvary.test/app", true, true},
                      NavigationCase{"AboutBlank", L"about:blank", false, false},
                      NavigationCase{"Mail", L"mailto:someone@example.com", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Every request is marked handled and gets no new window; its address may go to the browser
// instead.
TEST_F(WebViewHost, NewWindowsNeverBecomeWindows) {
    auto clicked = wd::new_window_requested(L"https://example.com/a", true);
    EXPECT_TRUE(clicked.handled);
    EXPECT_FALSE(clicked.new_window_given);
    auto scripted = wd::new_window_requested(L"https://example.com/b", false);
    wd::new_window_requested(L"https://example.com/c", false);
    wd::new_window_requested(L"https://example.com/d", false);
    auto flood = wd::new_window_requested(L"https://example.com/e", false);
    EXPECT_TRUE(scripted.handled);
    EXPECT_TRUE(flood.handled);
    EXPECT_FALSE(flood.new_window_given);
    // The click, and script calls up to the pace's burst, open; the next
    // script call in the same second does not.
    static_assert(olvary::window::LaunchPace::kBurst == 3);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "https://example.com/b",
                                                "https://example.com/c", "https://example.com/d"}));
}

struct MessageCase {
    const char* name;
    const wchar_t* source;
    bool allowed;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class WebViewMessages : public WebViewHost, public ::testing::WithParamInterface<MessageCase> {};

// The same notify request from different senders; the reply echoes id 5 whether the command was
// allowed or refused, and only an allowed sender produces a notification.
TEST_P(WebViewMessages, AreDecidedByTheSendersOrigin) {
    const auto& c = GetParam();
    auto reply = wd::web_message(c.source, LR"({"id":5,"cmd":"notify","args":{"title":"Milk","body":"2 l"}})");
    ASSERT_TRUE(reply);
    auto json = nlohmann::json::parse(platform::narrow(*reply));
    EXPECT_EQ(json["id"], 5);
    EXPECT_EQ(json["ok"], c.allowed) << platform::narrow(*reply);
    if (c.allowed) {
        EXPECT_EQ(notes, std::vector<std::string>{"Milk"});
    } else {
        EXPECT_EQ(json["error"], "Command notify not allowed by ACL");
        EXPECT_TRUE(notes.empty());
    }
}

// WebAppDeepPage shows that path and query don't matter; LookAlikeHost shows the host must match
// exactly, not by prefix.
INSTANTIATE_TEST_SUITE_P(
    , WebViewMessages,
    ::testing::Values(MessageCase{"WebApp", L"https://app.olvary.test/app", true},
                      MessageCase{"WebAppDeepPage", L"https://app.olvary.test/app/list?x=1", true},
                      MessageCase{"Foreign", L"https://evil.example/app", false},
                      MessageCase{"LookAlikeHost", L"https://app.olvary.test.evil.example/app", false},
                      MessageCase{"OtherScheme", L"http://app.olvary.test/app", false},
                      MessageCase{"Data", L"data:text/html,<script>", false},
                      MessageCase{"AboutBlank", L"about:blank", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A command the page grant does not cover gets the same ACL refusal as a foreign sender, and
// truncated JSON still gets a reply with ok false instead of none.
TEST_F(WebViewHost, UnknownCommandsAndBrokenMessagesAreRefused) {
    auto other = wd::web_message(L"https://app.olvary.test/app", LR"({"id":9,"cmd":"open-url","args":{}})");
    ASSERT_TRUE(other);
    EXPECT_NE(other->find(L"not allowed by ACL"), std::wstring::npos);
    auto broken = wd::web_message(L"https://app.olvary.test/app", L"{\"id\":3,");
    ASSERT_TRUE(broken);
    EXPECT_NE(broken->find(L"\"ok\":false"), std::wstring::npos);
    EXPECT_TRUE(notes.empty());
}

// Each kind is denied even when it is asked for by the web app's own origin.
TEST_F(WebViewHost, RefusesEveryPermission) {
    for (auto kind : {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                      COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
                      COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ})
        EXPECT_EQ(wd::permission_requested(kind, L"https://app.olvary.test/app"), COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// Render-process ends, whether exited or unresponsive, are counted: the first two reload the page
// and the third within a minute shows the built-in page instead. A GPU-process end neither reloads
// nor counts as a crash.
TEST_F(WebViewHost, ReloadsAfterAProcessEndUntilTheCrashLimit) {
    wd::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    wd::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    EXPECT_EQ(wd::record().reloads, 2);
    EXPECT_TRUE(wd::record().html_pages.empty());
    // The third end within a minute shows the program's own page.
    wd::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_EQ(wd::record().reloads, 2);
    ASSERT_EQ(wd::record().html_pages.size(), 1u);
    EXPECT_NE(wd::record().html_pages[0].find(L"Try again"), std::wstring::npos);
    // Other processes' ends are no reason to reload the page.
    wd::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    EXPECT_EQ(wd::record().reloads, 2);
}

// A CANNOT_CONNECT failure shows the built-in page naming the web app's address. That page's own
// load fires the first-load hook, and a retry navigation to /app follows about one second later.
TEST_F(WebViewHost, UnreachableWebAppShowsTheOwnPageThenRetries) {
    bool first_load = false;
    platform::after_first_load(app, [&] { first_load = true; });
    wd::navigation_completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    ASSERT_EQ(wd::record().html_pages.size(), 1u);
    const std::wstring& page = wd::record().html_pages[0];
    EXPECT_NE(page.find(L"Try again"), std::wstring::npos);
    EXPECT_NE(page.find(L"https://app.olvary.test/app"), std::wstring::npos);
    // The error page's own load, then the retry after the first wait (1 s).
    wd::navigation_completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    EXPECT_TRUE(first_load);
    const std::size_t before = wd::record().navigations.size();
    // The 5000 ms limit leaves room for the one-second retry wait.
    ASSERT_TRUE(wd::pump_until([&] { return wd::record().navigations.size() > before; }, 5000));
    EXPECT_EQ(wd::record().navigations.back(), std::wstring(kWebApp) + L"/app");
    // A cancelled load (the navigation rule's) shows nothing.
    wd::navigation_completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    EXPECT_EQ(wd::record().html_pages.size(), 1u);
}

TEST_F(WebViewHost, DownloadsGetAHarmlessFreeName) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto folder = std::filesystem::path(temp) / L"olvary-download-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // An existing report.pdf makes the host pick the next free name, "report (1).pdf", in the same
    // folder.
    std::ofstream(folder / L"report.pdf") << "old";

    auto taken = wd::download_starting((folder / L"report.pdf").wstring());
    EXPECT_FALSE(taken.cancelled);
    EXPECT_TRUE(taken.handled);
    EXPECT_EQ(std::filesystem::path(taken.result_path), folder / L"report (1).pdf");

    // Leading dots and the trailing space are stripped, giving "evil.exe", and the file stays
    // directly in the chosen folder.
    auto hidden = wd::download_starting((folder / L"..evil.exe ").wstring());
    EXPECT_EQ(std::filesystem::path(hidden.result_path).parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(hidden.result_path).filename(), L"evil.exe");
    std::filesystem::remove_all(folder);
}

// A deep link forwarded to the running copy while the window shows a page:
// the page's routing hook is asked in the top-level document, and only its
// boolean true keeps the page.
enum class PageState { Settled, Loading, ProcessGone };
struct LinkCase {
    const char* name;
    PageState page;
    wd::ScriptAnswer answer;
    bool asked;
    bool navigated;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class WebViewDeepLinks : public WebViewHost, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        // The variable is set before the base SetUp builds the config and window, and TearDown
        // empties it again so later tests don't inherit it.
        _putenv_s("OLVARY_URL", platform::narrow(kWebApp).c_str());
        WebViewHost::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this check keeps
        // deep links from being wired on a fixture without a window.
        if (HasFatalFailure()) return;
        auto state = std::make_shared<instance::DeepLinkState>();
        state->schemes = {"olvary"};
        app.deep_links = state;
        instance::wire_deep_links(app, nullptr);
    }
    void TearDown() override {
        WebViewHost::TearDown();
        _putenv_s("OLVARY_URL", "");
    }
};

TEST_P(WebViewDeepLinks, OfferTheLinkToTheShownPageFirst) {
    const auto& c = GetParam();
    // The start page loads; the runtime reports its navigation.
    ASSERT_FALSE(wd::navigation_starting(std::wstring(kWebApp) + L"/app", false).cancelled);
    wd::navigation_completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    // Loading starts a second navigation that never completes, and ProcessGone ends the renderer;
    // in both states the hook is not asked and the host navigates.
    if (c.page == PageState::Loading) wd::navigation_starting(std::wstring(kWebApp) + L"/app/other", true);
    if (c.page == PageState::ProcessGone) wd::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    wd::answer_scripts(c.answer);
    const std::size_t before = wd::record().navigations.size();

    instance::take_deep_link_from_arguments(app, {"olvary.exe", "olvary://lists/inbox?sort=due"});
    // The window, hidden since SetUp, is shown as soon as the link is taken.
    EXPECT_TRUE(IsWindowVisible(host.main_window));
    // Waits out the one-second bound when the page stays silent.
    ASSERT_TRUE(wd::pump_until([this] { return !app.deep_links->routing.waiting(); }, 5000));

    const auto& r = wd::record();
    const auto asked = std::count_if(r.executed_scripts.begin(), r.executed_scripts.end(),
                                     [](const std::wstring& s) { return s.find(L"__olvaryNavigate") != s.npos; });
    EXPECT_EQ(asked, c.asked ? 1 : 0);
    if (c.asked) {
        // The hook call is the last executed script, and it carries the target as a quoted JSON
        // string.
        const std::wstring& script = r.executed_scripts.back();
        EXPECT_NE(script.find(L"\"https://app.olvary.test/lists/inbox?sort=due\""), std::wstring::npos)
            << platform::narrow(script);
    }
    if (c.navigated) {
        ASSERT_EQ(r.navigations.size(), before + 1);
        EXPECT_EQ(r.navigations.back(), L"https://app.olvary.test/lists/inbox?sort=due");
    } else {
        EXPECT_EQ(r.navigations.size(), before);
    }
}

// Only PageTakesIt, a boolean true, keeps the page. The string "true", false, null, a failed
// script and a missing answer all make the host navigate.
INSTANTIATE_TEST_SUITE_P(
    , WebViewDeepLinks,
    ::testing::Values(LinkCase{"PageTakesIt", PageState::Settled, {S_OK, L"true"}, true, false},
                      LinkCase{"PageDeclines", PageState::Settled, {S_OK, L"false"}, true, true},
                      LinkCase{"TrueAsText", PageState::Settled, {S_OK, L"\"true\""}, true, true},
                      LinkCase{"HookThrowsOrNothingToEncode", PageState::Settled, {S_OK, L"null"}, true, true},
                      LinkCase{"ScriptFails", PageState::Settled, {E_FAIL, L""}, true, true},
                      LinkCase{"NoAnswerInTime", PageState::Settled, {S_OK, L"true", true}, true, true},
                      LinkCase{"PageStillLoading", PageState::Loading, {S_OK, L"true"}, false, true},
                      LinkCase{"PageProcessGone", PageState::ProcessGone, {S_OK, L"true"}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebViewStart, WithoutARuntimeFailsNamingIt) {
    wd::reset(static_cast<HRESULT>(0x80070002));
    App app;
    platform::Host host;
    host.app = &app;
    host.create_environment = wd::create_environment;
    platform::install_host(app, host);
    auto web_app = url::parse("https://app.olvary.test");
    ASSERT_TRUE(web_app);
    auto made = platform::create_main_window(app, *web_app, true);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("WebView2 Runtime is not installed"), std::string::npos) << made.error();
    if (host.main_window) DestroyWindow(host.main_window);
    app.host = nullptr;
}

}  // namespace
