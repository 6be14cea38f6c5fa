/*
 * Tests decide_navigation and refuse_new_window. decide_navigation parses the target and compares
 * scheme, host and port with the web app's parsed url. The same origin, about: and data: stay in
 * the window. Other parseable targets are cancelled and handed once, as written, to the open
 * callback. A target that does not parse is cancelled without opening. refuse_new_window passes
 * every non-empty url to the callback, the web app's own origin included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/links.hpp"

namespace olvary::window {
namespace {

TEST(NavigationRule, DecidesByOriginAndScheme) {
    // The base url's path, query and fragment play no part in the decision.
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
        // A fresh list per case, so the checks below see only that case's calls.
        std::vector<std::string> opened;
        NavigationDecision d =
            decide_navigation(*web_app, c.target, [&](const std::string& u) { opened.push_back(u); });
        if (c.allowed) {
            EXPECT_EQ(d, NavigationDecision::Allow) << c.target;
            EXPECT_TRUE(opened.empty()) << c.target;
        } else {
            EXPECT_EQ(d, NavigationDecision::Cancel) << c.target;
            // Each cancelled target reaches the callback exactly once and unchanged.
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
    // Both cancelled targets were opened, in the order they were decided.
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
    // An empty url is dropped rather than handed to the callback.
    refuse_new_window("", open);  // nothing to open
    EXPECT_EQ(opened, (std::vector<std::string>{"https://app.olvary.test/app", "https://example.com/x"}));
}

}  // namespace
}  // namespace olvary::window
