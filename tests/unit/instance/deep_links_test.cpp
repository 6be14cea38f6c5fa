/*
 * Tests the path from a command-line argument or a bus announcement to a navigation of the main
 * window. map_deep_link turns an address of the program's scheme into a page on the web app's
 * origin. take_deep_link_from_arguments stores that address as the current list and announces it
 * on kDeepLinkEvent. Once wire_deep_links has registered the scheme, each announced address is
 * opened: offered first to the shown page's routing hook when the page can be asked, otherwise
 * navigated to directly. The DeepLinkFlow fixture sets OLVARY_URL for each test, restores it
 * afterwards, and records every call on a fake main window so the steps can be compared in order.
 */
#include "instance/deep_links.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "instance/launch_handler.hpp"
#include "tray/tray_menu.hpp"

namespace {

using olvary::App;
using olvary::Status;
using olvary::WindowHandle;
using namespace olvary::instance;

// Parses a test address or throws, so a bad literal fails the test with its text instead of
// dereferencing an empty result.
olvary::url::Url must_parse(const std::string& text) {
    auto parsed = olvary::url::parse(text);
    if (!parsed) throw std::runtime_error("test address does not parse: " + text);
    return *parsed;
}

// The whole address table, against web-app addresses with and without a path
// and query of their own: the target always lies on the web app's origin.
TEST(MapDeepLink, AddressTable) {
    // With host item, the path becomes the item query value: surrounding slashes are dropped,
    // inner ones become %2F, and the value is form-encoded, so a % the parser already wrote
    // becomes %25. Any other host becomes the path with its query kept and its fragment dropped.
    // Each non-overlapping pair of slashes becomes one, so "/b///c" gives "/b//c", and a trailing
    // slash run is dropped. An address with no host, or an opaque one, goes to /app. The scheme is
    // matched without regard to case, but the host is not.
    struct Case {
        std::string address;
        std::string page;  // appended to the origin
    };
    const std::vector<Case> cases = {
        {"olvary://item/abc", "/app?item=abc"},
        {"olvary://item/x/y/", "/app?item=x%2Fy"},
        {"olvary://item", "/app?item="},
        {"olvary://item/a%20b", "/app?item=a%2520b"},
        {"olvary://item/abc?x=1#top", "/app?item=abc"},
        {"olvary://lists/inbox?sort=due#top", "/lists/inbox?sort=due"},
        {"olvary://settings/", "/settings"},
        {"olvary://a/b//c", "/a/b/c"},
        {"OLVARY://item/abc", "/app?item=abc"},
        {"olvary://Item/abc", "/Item/abc"},
        {"olvary:abc", "/app"},
        {"olvary:///abc", "/app"},
        // Beyond the table: form encoding of the item value, the "//" rule
        // without overlap, an empty query kept, a trailing-slash run dropped.
        {"olvary://item/a b+c*-._~", "/app?item=a%2520b%2Bc*-._%7E"},
        {"olvary://item//x//y//", "/app?item=x%2F%2Fy"},
        {"olvary://a/b///c", "/a/b//c"},
        {"olvary://a/b////c", "/a/b//c"},
        {"olvary://lists/inbox?", "/lists/inbox?"},
        {"olvary://lists///", "/lists"},
        {"olvary:///abc?q=1", "/app"},
        // The form serializer keeps only ASCII alphanumerics and *-._ in the
        // item value; the URL parser has already percent-encoded the path.
        {"olvary://item/x*y-z._~", "/app?item=x*y-z._%7E"},
        {"olvary://item/a!b", "/app?item=a%21b"},
        {"olvary://item/it's", "/app?item=it%27s"},
        {"olvary://item/(x)", "/app?item=%28x%29"},
        {"olvary://item/a%20b c", "/app?item=a%2520b%2520c"},
        {"olvary://item/caf\u00e9", "/app?item=caf%25C3%25A9"},
        {"olvary://item/%C3%A9+", "/app?item=%25C3%25A9%2B"},
    };
    // Each web-app address contributes only its origin. Path, query and fragment are dropped while
    // user info and port stay, so a row's page is simply appended to the second string.
    const std::vector<std::pair<std::string, std::string>> web_apps = {
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
        {"https://app.example.com/team/x?y=1#frag", "https://app.example.com"},
        {"http://user:pw@localhost:8080/base/", "http://user:pw@localhost:8080"},
    };
    for (const auto& [web_app_text, origin] : web_apps) {
        const auto web_app = must_parse(web_app_text);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.address + " against " + web_app_text);
            // The web app is parsed once per base, while each row's address is parsed afresh.
            const auto target = map_deep_link(must_parse(c.address), web_app);
            ASSERT_TRUE(target.has_value());
            EXPECT_EQ(*target, origin + c.page);
        }
    }
}

// Only the program's own scheme maps; a different scheme, or one that merely starts with the same
// letters, gives nothing.
TEST(MapDeepLink, RefusesWhatIsNotOurs) {
    const auto web_app = must_parse("http://127.0.0.1:4000/");
    for (const std::string address : {"other://item/abc", "https://item/abc", "olvary-x://item/abc"}) {
        EXPECT_FALSE(map_deep_link(must_parse(address), web_app).has_value()) << address;
    }
    // A web-app address that cannot serve as a base makes every join fail.
    EXPECT_FALSE(map_deep_link(must_parse("olvary://item/abc"), must_parse("mailto:someone@example.com")));
    EXPECT_FALSE(map_deep_link(must_parse("olvary://lists/inbox"), must_parse("mailto:someone@example.com")));
}

// An application with a fake main window that records what happened to it.
class DeepLinkFlow : public testing::Test {
protected:
    // Everything the fake window and the bus handler saw, each vector in the order of the calls.
    struct Record {
        std::vector<std::string> steps;   // "show", "navigate <url>", ...
        std::vector<std::string> tokens;  // activation token handed to each focus
        std::vector<std::string> announcements;
        std::vector<std::string> registered;
        std::vector<std::string> scripts;  // each question put to the page
        // The time bound passed with each page question.
        std::vector<std::chrono::milliseconds> bounds;
    };

    // SetUp saves OLVARY_URL and points it at the test's web app. find_window builds a fresh
    // WindowHandle for the label main, but only while window_exists_ is set, and each of its
    // callbacks writes into record_.
    void SetUp() override {
        const char* old = std::getenv("OLVARY_URL");
        if (old) saved_url_ = old;
        setenv("OLVARY_URL", "http://127.0.0.1:4000/", 1);
        app_.args = {"/usr/bin/olvary"};
        app_.find_window = [this](std::string_view label) -> std::optional<WindowHandle> {
            if (!window_exists_ || label != "main") return std::nullopt;
            WindowHandle w;
            w.label = "main";
            // unminimize is not recorded, so steps only ever hold show, script, navigate and ask.
            w.unminimize = [] { return true; };
            w.show = [this] {
                record_.steps.push_back("show");
                return true;
            };
            // Focus tokens go to tokens, not steps, so step lists never mention focus.
            w.focus = [this](const std::string& token) {
                record_.tokens.push_back(token);
                return true;
            };
            w.evaluate_script = [this](const std::string& script) {
                record_.steps.push_back("script " + script);
                return true;
            };
            // navigate records the address even when navigation_works_ makes it report failure.
            w.navigate = [this](const std::string& url) {
                record_.steps.push_back("navigate " + url);
                return navigation_works_;
            };
            // The flags are read at each find_window call. Without page_can_be_asked_ the handle
            // offers neither settled_page nor ask_page, and the flow cannot consult the page.
            if (page_can_be_asked_) {
                w.settled_page = [this] { return shown_page_; };
                w.ask_page = [this](const std::string& script, std::chrono::milliseconds bound,
                                    std::function<void(olvary::PageAnswer)> done) {
                    record_.steps.push_back("ask");
                    record_.scripts.push_back(script);
                    record_.bounds.push_back(bound);
                    // When ask_sent_ is false the question counts as undelivered. Otherwise the
                    // callback waits unanswered in questions_, so the test decides when and how
                    // the page answers.
                    if (!ask_sent_) return false;
                    questions_.push_back(std::move(done));
                    return true;
                };
            }
            return w;
        };
        // Records every announcement on the deep-link event, next to whatever handlers the code
        // under test subscribes.
        app_.bus.subscribe(kDeepLinkEvent, [this](const std::string& p) { record_.announcements.push_back(p); });
    }

    // Restores OLVARY_URL, or removes it when it was unset before SetUp.
    void TearDown() override {
        if (saved_url_) setenv("OLVARY_URL", saved_url_->c_str(), 1);
        else unsetenv("OLVARY_URL");
    }

    // Runs the facility's init with the given command line, as at start-up before any window is
    // wired.
    Status install(std::vector<std::string> args) {
        app_.args = std::move(args);
        return deep_link_facility().init(app_);
    }

    // Wires deep links with a registration callback that records each scheme and returns the given
    // status, success by default.
    void wire(Status registration_result = {}) {
        wire_deep_links(app_, [this, registration_result](const std::string& scheme) -> Status {
            record_.registered.push_back(scheme);
            return registration_result;
        });
    }

    App app_;
    Record record_;
    bool window_exists_ = true;
    bool navigation_works_ = true;
    // The page that the window can be asked about, and what it shows.
    bool page_can_be_asked_ = false;
    std::optional<std::string> shown_page_;
    bool ask_sent_ = true;
    std::vector<std::function<void(olvary::PageAnswer)>> questions_;  // unanswered, in order asked
    std::optional<std::string> saved_url_;
};

// The intake accepts only the program path plus one argument that, once trimmed, parses as the
// program's scheme in any case. The stored address has a lowercased scheme, and the bus payload is
// a JSON array holding that address. An extra, missing or empty argument, another scheme or a
// non-address takes nothing and announces nothing.
TEST_F(DeepLinkFlow, IntakeTakesExactlyOneArgumentOfOurScheme) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> taken;
    };
    const std::vector<Case> cases = {
        {{"/usr/bin/olvary", "olvary://item/abc"}, "olvary://item/abc"},
        {{"/usr/bin/olvary", "OLVARY://lists/inbox"}, "olvary://lists/inbox"},
        {{"/usr/bin/olvary", "  olvary://settings/ "}, "olvary://settings/"},
        {{"/usr/bin/olvary"}, std::nullopt},
        {{}, std::nullopt},
        {{"/usr/bin/olvary", "olvary://item/abc", "--hidden"}, std::nullopt},
        {{"/usr/bin/olvary", "--hidden", "olvary://item/abc"}, std::nullopt},
        {{"/usr/bin/olvary", "other://item/abc"}, std::nullopt},
        {{"/usr/bin/olvary", "not a url"}, std::nullopt},
        {{"/usr/bin/olvary", ""}, std::nullopt},
        {{"/usr/bin/olvary", "--hidden"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        App app;
        // A DeepLinkState holding the scheme list is all the intake needs; no window or wiring is
        // set up.
        app.deep_links = std::make_shared<DeepLinkState>();
        app.deep_links->schemes = {"olvary"};
        std::vector<std::string> payloads;
        app.bus.subscribe(kDeepLinkEvent, [&](const std::string& p) { payloads.push_back(p); });

        take_deep_link_from_arguments(app, c.args);

        const auto current = current_deep_links(app);
        if (c.taken) {
            ASSERT_TRUE(current.has_value());
            ASSERT_EQ(current->size(), 1u);
            EXPECT_EQ(current->front().href(), *c.taken);
            EXPECT_EQ(payloads, std::vector<std::string>{"[\"" + *c.taken + "\"]"});
        } else {
            EXPECT_FALSE(current.has_value());
            EXPECT_TRUE(payloads.empty());
        }
    }
}

// A matching intake replaces the stored list and announces it. A non-matching one leaves the last
// list in place and announces nothing, so there are two announcements rather than three.
TEST_F(DeepLinkFlow, EachIntakeReplacesTheCurrentList) {
    ASSERT_TRUE(install({"/usr/bin/olvary", "olvary://item/one"}));
    take_deep_link_from_arguments(app_, {"/usr/bin/olvary", "olvary://item/two"});
    take_deep_link_from_arguments(app_, {"/usr/bin/olvary", "other://item/three"});
    const auto current = current_deep_links(app_);
    ASSERT_TRUE(current.has_value());
    ASSERT_EQ(current->size(), 1u);
    EXPECT_EQ(current->front().href(), "olvary://item/two");
    EXPECT_EQ(record_.announcements,
              (std::vector<std::string>{R"(["olvary://item/one"])", R"(["olvary://item/two"])"}));
}

// Without the state that the facility's init creates, the intake neither stores nor announces.
TEST_F(DeepLinkFlow, IntakeWithoutTheFacilityDoesNothing) {
    take_deep_link_from_arguments(app_, {"/usr/bin/olvary", "olvary://item/abc"});
    EXPECT_FALSE(current_deep_links(app_).has_value());
    EXPECT_TRUE(record_.announcements.empty());
}

// The start-up link waits in the state until wire, which opens it and registers the scheme. The
// mapped page drops the link's fragment.
TEST_F(DeepLinkFlow, StartupLinkOpensWhenWiredThenSchemeIsRegistered) {
    ASSERT_TRUE(install({"/usr/bin/olvary", "olvary://lists/inbox?sort=due#top"}));
    // Installation ran before the window existed: nothing opened yet.
    EXPECT_TRUE(record_.steps.empty());

    wire();
    EXPECT_EQ(record_.steps,
              (std::vector<std::string>{"show", "navigate http://127.0.0.1:4000/lists/inbox?sort=due"}));
    EXPECT_EQ(record_.registered, std::vector<std::string>{"olvary"});

    // After wiring, each new intake opens through the announcement.
    record_.steps.clear();
    take_deep_link_from_arguments(app_, {"/usr/bin/olvary", "olvary://item/abc"});
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"show", "navigate http://127.0.0.1:4000/app?item=abc"}));
}

// A failed registration is still attempted and recorded but not reported. With no start-up link,
// nothing is shown.
TEST_F(DeepLinkFlow, WiringWithoutStartupLinkOnlyRegistersAndIgnoresFailures) {
    ASSERT_TRUE(install({"/usr/bin/olvary", "--hidden"}));
    wire(std::unexpected(std::string("no place to write")));
    EXPECT_TRUE(record_.steps.empty());
    EXPECT_EQ(record_.registered, std::vector<std::string>{"olvary"});
}

// A payload that is not a JSON array of strings, or that has any entry that is not an address, is
// dropped whole, even when an earlier entry is good.
TEST_F(DeepLinkFlow, BadAnnouncementsAreIgnoredWhole) {
    ASSERT_TRUE(install({"/usr/bin/olvary"}));
    wire();
    for (const std::string payload :
         {"", "not json", "{\"url\":\"olvary://item/abc\"}", "\"olvary://item/abc\"", "[1]",
          "[\"olvary://item/abc\", \"no url\"]", "[\"olvary://item/abc\", null]", "[\"olvary://item/abc\""}) {
        app_.bus.emit(kDeepLinkEvent, payload);
        EXPECT_TRUE(record_.steps.empty()) << payload;
    }
    // Addresses of another scheme parse but open nothing; the others still do.
    app_.bus.emit(kDeepLinkEvent, R"(["other://item/x", "olvary://settings/"])");
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"show", "navigate http://127.0.0.1:4000/settings"}));
}

// OLVARY_URL is read again at each opening, so changing it inside the test changes the result. A
// failed mapping or a missing window shows nothing, while a failed navigation is not retried or
// undone.
TEST_F(DeepLinkFlow, OpeningFailsSilently) {
    // A web-app address that cannot serve as a base: nothing shown.
    setenv("OLVARY_URL", "mailto:someone@example.com", 1);
    open_deep_link(app_, must_parse("olvary://item/abc"));
    EXPECT_TRUE(record_.steps.empty());

    setenv("OLVARY_URL", "http://127.0.0.1:4000/", 1);
    window_exists_ = false;
    open_deep_link(app_, must_parse("olvary://item/abc"));
    EXPECT_TRUE(record_.steps.empty());

    window_exists_ = true;
    navigation_works_ = false;
    open_deep_link(app_, must_parse("olvary://item/abc"));
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"show", "navigate http://127.0.0.1:4000/app?item=abc"}));
}

// A forwarded launch with a link opens it, showing the window and navigating, and then shows the
// window once more.
TEST_F(DeepLinkFlow, ForwardedLaunchOpensTheLinkThenShowsAgain) {
    ASSERT_TRUE(install({"/usr/bin/olvary"}));
    wire();
    on_forwarded_launch(app_, {"/usr/bin/olvary", "olvary://item/abc"}, "/home/u", "token-1");
    EXPECT_EQ(record_.steps,
              (std::vector<std::string>{"show", "navigate http://127.0.0.1:4000/app?item=abc", "show"}));
    // The first show carries the later launch's token; it is not kept after.
    EXPECT_EQ(record_.tokens, (std::vector<std::string>{"token-1", ""}));
}

// Without exactly one link argument nothing opens, yet the window is always shown, even for an
// empty argument list, and nothing is announced.
TEST_F(DeepLinkFlow, ForwardedLaunchAlwaysShowsTheWindow) {
    ASSERT_TRUE(install({"/usr/bin/olvary"}));
    wire();
    const std::vector<std::vector<std::string>> launches = {
        {"/usr/bin/olvary"},
        {"/usr/bin/olvary", "--hidden"},
        {"/usr/bin/olvary", "olvary://item/abc", "extra"},
        {},
    };
    for (const auto& args : launches) {
        record_.steps.clear();
        on_forwarded_launch(app_, args, "");
        EXPECT_EQ(record_.steps, std::vector<std::string>{"show"}) << testing::PrintToString(args);
    }
    EXPECT_TRUE(record_.announcements.empty());

    // A missing window is no error, and a token nobody used is dropped.
    window_exists_ = false;
    on_forwarded_launch(app_, {"/usr/bin/olvary"}, "", "token-2");
    window_exists_ = true;
    record_.tokens.clear();
    on_forwarded_launch(app_, {"/usr/bin/olvary"}, "");
    // The launch with token-2 found no window, and the next launch's focus gets an empty token, so
    // token-2 was not kept.
    EXPECT_EQ(record_.tokens, std::vector<std::string>{""});
}

// The quick-add script runs after show only when --quick-add, spelt exactly, is the single
// argument after the program path. The path alone does not count as that argument.
TEST_F(DeepLinkFlow, ForwardedQuickAddArgumentRunsQuickAdd) {
    ASSERT_TRUE(install({"/usr/bin/olvary"}));
    wire();
    const std::string quick_add = "script " + std::string(olvary::tray::kQuickAddScript);
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> launches = {
        {{"/usr/bin/olvary", "--quick-add"}, {"show", quick_add}},
        // Only as the one argument, spelt exactly.
        {{"/usr/bin/olvary", "--quick-add", "olvary://item/abc"}, {"show"}},
        {{"/usr/bin/olvary", "--hidden", "--quick-add"}, {"show"}},
        {{"/usr/bin/olvary", "--quick-add="}, {"show"}},
        {{"/usr/bin/olvary", "--Quick-Add"}, {"show"}},
        {{"--quick-add"}, {"show"}},
    };
    for (const auto& [args, steps] : launches) {
        record_.steps.clear();
        on_forwarded_launch(app_, args, "", "token-3");
        EXPECT_EQ(record_.steps, steps) << testing::PrintToString(args);
        // The show of quick-add takes the launch's activation token.
        EXPECT_EQ(record_.tokens.back(), "token-3");
    }
    EXPECT_TRUE(record_.announcements.empty());
}

// Without the facility installed, a forwarded link is not opened, but the window still shows.
TEST_F(DeepLinkFlow, ForwardedLaunchWithoutDeepLinkFacilityStillShows) {
    on_forwarded_launch(app_, {"/usr/bin/olvary", "olvary://item/abc"}, "");
    EXPECT_EQ(record_.steps, std::vector<std::string>{"show"});
}

// A forwarded link is offered to the shown page's routing hook first; the
// window navigates only when the hook does not take it.
TEST_F(DeepLinkFlow, ForwardedLinkIsOfferedToTheShownPageFirst) {
    using olvary::PageAnswer;
    const std::string target = "http://127.0.0.1:4000/app?item=abc";
    struct Case {
        std::string name;
        std::optional<std::string> shown;      // the settled page, nothing while loading
        bool sent;                             // the question reached the page
        std::optional<PageAnswer> answer;      // nothing: not asked
        std::vector<std::string> steps;        // after the answer
    };
    // The hook is asked only when the settled page has the web app's scheme, host and port.
    // Loading, blank and non-address pages, and pages on other origins, navigate at once. A true
    // answer stops navigation. A false answer, no answer within the bound, or an undelivered
    // question leads to navigation after the ask.
    const std::vector<Case> cases = {
        {"hook takes it", "http://127.0.0.1:4000/app", true, PageAnswer::IsTrue, {"show", "ask"}},
        {"hook refuses", "http://127.0.0.1:4000/app", true, PageAnswer::NotTrue, {"show", "ask", "navigate " + target}},
        {"no answer in time", "http://127.0.0.1:4000/lists/inbox?x=1", true, PageAnswer::NoAnswer,
         {"show", "ask", "navigate " + target}},
        {"question not sent", "http://127.0.0.1:4000/app", false, std::nullopt, {"show", "ask", "navigate " + target}},
        {"page loading", std::nullopt, true, std::nullopt, {"show", "navigate " + target}},
        {"other host name", "http://localhost:4000/app", true, std::nullopt, {"show", "navigate " + target}},
        {"other port", "http://127.0.0.1:4001/app", true, std::nullopt, {"show", "navigate " + target}},
        {"other scheme", "https://127.0.0.1:4000/app", true, std::nullopt, {"show", "navigate " + target}},
        {"blank page", "about:blank", true, std::nullopt, {"show", "navigate " + target}},
        {"not an address", "", true, std::nullopt, {"show", "navigate " + target}},
    };
    ASSERT_TRUE(install({"/usr/bin/olvary"}));
    wire();
    // Set after wire, so only the announcements in this loop see an askable page.
    page_can_be_asked_ = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record_.steps.clear();
        record_.scripts.clear();
        questions_.clear();
        shown_page_ = c.shown;
        ask_sent_ = c.sent;
        app_.bus.emit(kDeepLinkEvent, R"(["olvary://item/abc"])");
        if (c.answer) {
            ASSERT_EQ(questions_.size(), 1u);
            EXPECT_EQ(record_.steps, (std::vector<std::string>{"show", "ask"}));  // nothing before the answer
            questions_.front()(*c.answer);
        } else {
            EXPECT_TRUE(questions_.empty());
        }
        EXPECT_EQ(record_.steps, c.steps);
        // Every script sent carries the mapped address as a quoted string and checks the page's
        // own origin before running the hook.
        for (const auto& script : record_.scripts) {
            // The mapped address goes to the hook, and only a page on the web app's origin runs it.
            EXPECT_NE(script.find("\"" + target + "\""), std::string::npos) << script;
            EXPECT_NE(script.find("location.origin !== \"http://127.0.0.1:4000\""), std::string::npos) << script;
        }
    }
    // The bound given with the question is the constant LinkRouting::kHookBound.
    EXPECT_EQ(record_.bounds.front(), LinkRouting::kHookBound);
}

// Even with an askable page on the web app's origin, the start-up link opened by wire navigates
// directly and the page is never asked.
TEST_F(DeepLinkFlow, StartupLinkIsNeverOfferedToThePage) {
    ASSERT_TRUE(install({"/usr/bin/olvary", "olvary://item/abc"}));
    page_can_be_asked_ = true;
    shown_page_ = "http://127.0.0.1:4000/app";
    wire();
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"show", "navigate http://127.0.0.1:4000/app?item=abc"}));
}

// Two links in quick succession: the later one wins, whatever the page says
// about the first, and whenever.
TEST_F(DeepLinkFlow, LateAnswerToAnEarlierLinkNavigatesNowhere) {
    using olvary::PageAnswer;
    // Each row sends a first link, may unsettle the page, and sends a second link. It then answers
    // the second question before the first, and answers both again. Only the second link may
    // navigate, and only once, when its own answer does not take it. Late or repeated answers to
    // either question navigate nowhere further.
    ASSERT_TRUE(install({"/usr/bin/olvary"}));
    wire();
    page_can_be_asked_ = true;
    shown_page_ = "http://127.0.0.1:4000/app";
    const std::string second = "navigate http://127.0.0.1:4000/settings";
    struct Case {
        std::string name;
        bool second_asked;  // the page was settled when the second link came
        PageAnswer first, second;
        std::vector<std::string> navigations;
    };
    const std::vector<Case> cases = {
        {"first refused late, second taken", true, PageAnswer::NotTrue, PageAnswer::IsTrue, {}},
        {"first silent, second refused", true, PageAnswer::NoAnswer, PageAnswer::NotTrue, {second}},
        {"first taken late, second silent", true, PageAnswer::IsTrue, PageAnswer::NoAnswer, {second}},
        {"second came while loading", false, PageAnswer::NotTrue, PageAnswer::NotTrue, {second}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions_.clear();
        record_.steps.clear();
        app_.bus.emit(kDeepLinkEvent, R"(["olvary://item/abc"])");
        // With no settled page the second link navigates at once and is never asked, so only the
        // first question waits.
        shown_page_ = c.second_asked ? std::optional<std::string>("http://127.0.0.1:4000/app") : std::nullopt;
        app_.bus.emit(kDeepLinkEvent, R"(["olvary://settings"])");
        ASSERT_EQ(questions_.size(), c.second_asked ? 2u : 1u);
        // The second's answer first, then the first's, late; then both again.
        if (c.second_asked) questions_[1](c.second);
        questions_[0](c.first);
        if (c.second_asked) questions_[1](PageAnswer::NotTrue);
        questions_[0](PageAnswer::NotTrue);
        std::vector<std::string> navigations;
        for (const auto& step : record_.steps)
            if (step.starts_with("navigate")) navigations.push_back(step);
        EXPECT_EQ(navigations, c.navigations);
        // Settles the page again before the next row.
        shown_page_ = "http://127.0.0.1:4000/app";
    }
}

}  // namespace
