/*
 * Checks that the permission authority built from the configuration's manifests refuses every
 * command until a grant is added. It then checks that the grant made for the web app's page
 * pattern lets only notify through, for the window labelled main and on matching addresses only.
 * Each test builds a fresh authority through authority(), so grants never carry over between
 * tests. decide answers with either a value or an error text naming the command, and add_grant
 * refuses an unknown permission name and a repeated grant. The last test checks star matching of
 * URL patterns on its own.
 */
#include <gtest/gtest.h>

#include "app/acl.hpp"
#include "app/config.hpp"
#include "window/main_window.hpp"

using namespace olvary;

namespace {

// Builds the configuration with a null argument and hands its manifests to a new authority. The
// shared pointer lets a test put the same authority into App::acl.
std::shared_ptr<PermissionAuthority> authority() {
    auto config = build_config(nullptr);
    return std::make_shared<PermissionAuthority>((*config)->manifests);
}

// With no grant added, even notify, which the program's own manifest allows, is refused. The error
// text has the fixed form "Command <name> not allowed by ACL".
TEST(PermissionAuthority, NothingIsGrantedByConfiguration) {
    auto acl = authority();
    auto refused = acl->decide("notify", "main", "http://localhost:4000/app");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command notify not allowed by ACL");
}

// grant_page_permissions adds the page grant for the pattern. The table then shows that a match
// needs the same scheme, host and port, the window labelled main, and the exact, case-sensitive
// command name. The local-asset scheme row shows that the bundled page is covered as well.
// Window-plugin commands and other program commands stay refused.
TEST(PermissionAuthority, PagesPermissionSetAllowsNotifyOnTheWebAppOriginOnly) {
    App app;
    app.acl = authority();
    ASSERT_TRUE(window::grant_page_permissions(app, *url::parse("http://localhost:4000/*")).has_value());

    struct Case {
        const char* command;
        const char* window;
        const char* page;
        bool allowed;
    };
    const Case cases[] = {
        {"notify", "main", "http://localhost:4000/app", true},
        {"notify", "main", "http://localhost:4000/", true},
        {"notify", "main", "http://localhost:4000/lists/inbox?sort=due#top", true},
        {"notify", "main", "http://localhost:80/app", false},
        {"notify", "main", "https://localhost:4000/app", false},
        {"notify", "main", "http://sub.localhost:4000/app", false},
        {"notify", "main", "http://127.0.0.1:4000/app", false},
        {"notify", "main", "data:text/html,<p>hi</p>", false},
        {"notify", "main", "about:blank", false},
        {"notify", "main", "not a url", false},
        {"notify", "other", "http://localhost:4000/app", false},
        {"notify", "main", "olvary-local://localhost/index.html", true},
        {"plugin:window|show", "main", "http://localhost:4000/app", false},
        {"show", "main", "http://localhost:4000/app", false},
        {"save-window-state", "main", "http://localhost:4000/app", false},
        {"Notify", "main", "http://localhost:4000/app", false},
    };
    // SCOPED_TRACE names the failing row. The error text is compared only for rows that are meant
    // to be refused and were.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.window + " " + c.page);
        auto decision = app.acl->decide(c.command, c.window, c.page);
        EXPECT_EQ(decision.has_value(), c.allowed);
        if (!c.allowed && !decision) {
            EXPECT_EQ(decision.error(), "Command " + std::string(c.command) + " not allowed by ACL");
        }
    }
}

// The pattern writes no port, yet an address that writes out 443 still matches. Matching therefore
// treats a written default port the same as none.
TEST(PermissionAuthority, DefaultPortWrittenOutMatchesThePattern) {
    App app;
    app.acl = authority();
    ASSERT_TRUE(window::grant_page_permissions(app, *url::parse("https://app.olvary.com/*")).has_value());
    EXPECT_TRUE(app.acl->decide("notify", "main", "https://app.olvary.com:443/app").has_value());
}

// An unknown permission name is refused. The first grant under the identifier x succeeds, and the
// same grant given again is refused.
TEST(PermissionAuthority, RefusesUnknownPermissionsAndSecondGrant) {
    auto acl = authority();
    EXPECT_FALSE(acl->add_grant({"x", {"main"}, false, {"http://a/*"}, {"allow-everything"}}).has_value());
    EXPECT_TRUE(acl->add_grant({"x", {"main"}, false, {"http://a/*"}, {"allow-notify"}}).has_value());
    EXPECT_FALSE(acl->add_grant({"x", {"main"}, false, {"http://a/*"}, {"allow-notify"}}).has_value());
    // A facility's own permission can be named but no grant of the program does.
    EXPECT_TRUE(acl->add_grant({"y", {"main"}, false, {"http://b/*"}, {"deny-notify"}}).has_value());
    // deny-notify lists notify only under deny, so naming it adds no allowance and the address
    // under that pattern is still refused.
    EXPECT_FALSE(acl->decide("notify", "main", "http://b/app").has_value());
}

// A star stands for any run of characters, including none and including query and fragment.
// Without a star the whole address must match, so a longer path fails.
TEST(UrlPattern, StarMatchesAnyPath) {
    EXPECT_TRUE(url_pattern_matches("http://h/*", "http://h/"));
    EXPECT_TRUE(url_pattern_matches("http://h/*", "http://h/a/b/c?q#f"));
    EXPECT_TRUE(url_pattern_matches("http://h/a*c", "http://h/abbbc"));
    EXPECT_FALSE(url_pattern_matches("http://h/a*c", "http://h/abbbd"));
    EXPECT_FALSE(url_pattern_matches("http://h/app", "http://h/app2"));
}

}  // namespace
