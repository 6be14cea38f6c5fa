#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/links.hpp"

namespace olvary::window {
namespace {

TEST(NavigationRule, DecidesByOriginAndScheme) {
    auto web_app = url::parse("https://app.olvary.test/base?x=1#y");
    ASSERT_TRUE(web_app.has_value());
    struct Case {
        std::string target;
        bool allowed;
    } cases[] = {
        {"https://app.olvary.test/app", true},
        {"https://app.olvary.test/lists/inbox?q=1#top", true},
        {"https://app.olvary.test:443/settings", true},  // default port written out
        {"https://APP.olvary.test/app", true},            // host compared after parsing
        {"http://app.olvary.test/app", false},            // other scheme
        {"https://app.olvary.test:8443/app", false},      // other port
        {"https://sub.app.olvary.test/app", false},       // subdomain
        {"https://olvary.test/", false},                  // parent domain
        {"https://example.com/", false},
        {"mailto:someone@example.com", false},
        {"tel:+123", false},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"data:text/html,<p>hi</p>", true},
        {"DATA:text/plain,x", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        NavigationDecision d =
            decide_navigation(*web_app, c.target, [&](const std::string& u) { opened.push_back(u); });
        if (c.allowed) {
            EXPECT_EQ(d, NavigationDecision::Allow) << c.target;
            EXPECT_TRUE(opened.empty()) << c.target;
        } else {
            EXPECT_EQ(d, NavigationDecision::Cancel) << c.target;
            EXPECT_EQ(opened, std::vector<std::string>{c.target}) << c.target;
        }
    }
}

TEST(NavigationRule, LoopbackWebAppWithPort) {
    auto web_app = url::parse("http://localhost:8080");
    ASSERT_TRUE(web_app.has_value());
    std::vector<std::string> opened;
    auto open = [&](const std::string& u) { opened.push_back(u); };
    EXPECT_EQ(decide_navigation(*web_app, "http://localhost:8080/app", open), NavigationDecision::Allow);
    EXPECT_EQ(decide_navigation(*web_app, "http://localhost/app", open), NavigationDecision::Cancel);
    EXPECT_EQ(decide_navigation(*web_app, "http://127.0.0.1:8080/app", open), NavigationDecision::Cancel);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost/app", "http://127.0.0.1:8080/app"}));
}

TEST(NavigationRule, UnparsableTargetIsCancelledWithoutOpening) {
    auto web_app = url::parse("https://app.olvary.test/");
    ASSERT_TRUE(web_app.has_value());
    std::vector<std::string> opened;
    EXPECT_EQ(decide_navigation(*web_app, "http://[::1", [&](const std::string& u) { opened.push_back(u); }),
              NavigationDecision::Cancel);
    EXPECT_TRUE(opened.empty());
}

TEST(NewWindowRule, EveryRequestGoesToTheBrowser) {
    std::vector<std::string> opened;
    auto open = [&](const std::string& u) { opened.push_back(u); };
    refuse_new_window("https://app.olvary.test/app", open);  // own origin too
    refuse_new_window("https://example.com/x", open);
    refuse_new_window("", open);  // nothing to open
    EXPECT_EQ(opened, (std::vector<std::string>{"https://app.olvary.test/app", "https://example.com/x"}));
}

}  // namespace
}  // namespace olvary::window

namespace olvary::window {
namespace {

TEST(EarlyNavigationRule, ForeignNavigationsOnlyLaunchOnAUsersInput) {
    auto web_app = url::parse("http://localhost:8000/");
    ASSERT_TRUE(web_app.has_value());
    struct Case {
        std::string target;
        bool gesture, in_sub_frame;
        EarlyDecision decision;
        bool opened;
    } cases[] = {
        {"http://localhost:8000/lists", false, false, EarlyDecision::Allow, false},
        {"about:blank", false, false, EarlyDecision::Allow, false},
        {"data:text/html,x", false, false, EarlyDecision::Allow, false},
        {"blob:http://localhost:8000/0c5e", false, false, EarlyDecision::Later, false},
        {"blob:http://localhost:8000/0c5e", true, false, EarlyDecision::Later, false},
        // The user clicks a foreign link in the page: the browser, no fetch.
        {"http://127.0.0.1:8000/x", true, false, EarlyDecision::Cancel, true},
        // Script navigations and anything after input in a frame: judged later.
        {"http://127.0.0.1:8000/x", false, false, EarlyDecision::Later, false},
        {"http://127.0.0.1:8000/x", true, true, EarlyDecision::Later, false},
        {"mailto:a@example.com", true, true, EarlyDecision::Cancel, true},
        {"xevil://x", true, false, EarlyDecision::Cancel, true},
        {"xevil://x", false, false, EarlyDecision::Later, false},
        {"xevil://x", false, true, EarlyDecision::Later, false},
        {"file:///etc/passwd", true, true, EarlyDecision::Later, false},
        {"file:///etc/passwd", false, false, EarlyDecision::Later, false},
        {"file:///tmp/notes.txt", true, false, EarlyDecision::Cancel, true},
        {"http://[bad", true, false, EarlyDecision::Cancel, false},
    };
    for (const auto& c : cases) {
        GestureBudget gestures;
        gestures.note_input();
        std::vector<std::string> opened;
        EarlyDecision d = decide_navigation_early(*web_app, {c.target, c.gesture, c.in_sub_frame}, gestures,
                                                  [&](const std::string& u) { opened.push_back(u); });
        EXPECT_EQ(d, c.decision) << c.target << " gesture=" << c.gesture << " sub=" << c.in_sub_frame;
        EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.target} : std::vector<std::string>{}) << c.target;
    }
}

TEST(EarlyNavigationRule, OneLaunchPerInputEvent) {
    auto web_app = url::parse("http://localhost:8000/");
    GestureBudget gestures;
    std::vector<std::string> opened;
    auto open = [&](const std::string& u) { opened.push_back(u); };
    auto navigate = [&](const std::string& target) {
        return decide_navigation_early(*web_app, {target, true, true}, gestures, open);
    };
    EXPECT_EQ(navigate("xevil://before-any-input"), EarlyDecision::Later);
    gestures.note_input();
    EXPECT_EQ(navigate("xevil://1"), EarlyDecision::Cancel);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(navigate("xevil://again"), EarlyDecision::Later);
    gestures.note_input();
    gestures.note_input();
    EXPECT_EQ(navigate("mailto:x@example.com"), EarlyDecision::Cancel);
    EXPECT_EQ(navigate("mailto:y@example.com"), EarlyDecision::Later);
    EXPECT_EQ(opened, (std::vector<std::string>{"xevil://1", "mailto:x@example.com"}));
}

TEST(LaunchPace, OneLaunchASecond) {
    using namespace std::chrono_literals;
    const auto t0 = LaunchPace::Clock::now();
    LaunchPace pace;
    EXPECT_TRUE(pace.allow(t0));
    EXPECT_FALSE(pace.allow(t0 + 10ms));
    EXPECT_FALSE(pace.allow(t0 + 999ms));
    EXPECT_TRUE(pace.allow(t0 + 1000ms));
    EXPECT_FALSE(pace.allow(t0 + 1500ms));
    EXPECT_TRUE(pace.allow(t0 + 5s));
}

TEST(NewWindowRule, AnnouncedCallsOpenOnceWhicheverSideComesFirst) {
    using namespace std::chrono_literals;
    const auto t0 = NewWindowRule::Clock::now();
    GestureBudget gestures;
    NewWindowRule rule;
    const std::string a = "http://localhost:8000/help";

    // No gesture: the engine's request alone opens nothing, the announcement does.
    EXPECT_FALSE(rule.requested(a, false, gestures, t0));
    EXPECT_TRUE(rule.announced(a, t0));
    // Announcement first, then the engine's request with a gesture: one launch,
    // and the input event is still unspent.
    gestures.note_input();
    EXPECT_TRUE(rule.announced(a, t0 + 10ms));
    EXPECT_FALSE(rule.requested(a, true, gestures, t0 + 20ms));
    // Engine first with the gesture, then the announcement: one launch.
    EXPECT_TRUE(rule.requested(a, true, gestures, t0 + 30ms));
    EXPECT_FALSE(rule.announced(a, t0 + 40ms));
    // A foreign frame (never announced): a gesture is needed, one per input.
    EXPECT_FALSE(rule.requested("http://evil.test/", false, gestures, t0 + 50ms));
    gestures.note_input();
    EXPECT_TRUE(rule.requested("http://evil.test/1", true, gestures, t0 + 60ms));
    EXPECT_FALSE(rule.requested("http://evil.test/2", true, gestures, t0 + 70ms));
    // Pairing is short-lived: a stale announcement does not swallow a later request.
    EXPECT_TRUE(rule.announced("http://localhost:8000/old", t0 + 100ms));
    gestures.note_input();
    EXPECT_TRUE(rule.requested("http://localhost:8000/old", true, gestures, t0 + 100ms + NewWindowRule::kPairing + 1ms));
    EXPECT_FALSE(rule.announced("", t0));
}

}  // namespace
}  // namespace olvary::window
