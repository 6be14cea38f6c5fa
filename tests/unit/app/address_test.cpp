#include <gtest/gtest.h>

#include "app/address.hpp"

using namespace olvary;

namespace {

// One row of the join table. A null app marks an address that parses but cannot serve as a base
// for a join.
struct AddressCase {
    const char* env;  // nullptr: unset
    const char* app;  // expected "/app" join, or nullptr when the join fails
    const char* pattern;
};

// A join with a leading slash replaces the whole path and drops query and fragment, while user
// info and a non-default port stay. A custom scheme with a host can still be joined. An address
// like mailto parses, but every join on it fails.
TEST(WebAppAddress, JoinsAppAndPattern) {
    const AddressCase cases[] = {
        {nullptr, "https://app.olvary.com/app", "https://app.olvary.com/*"},
        {"http://localhost:4000/base/", "http://localhost:4000/app", "http://localhost:4000/*"},
        {"http://localhost:4000/team/x?y=1#z", "http://localhost:4000/app", "http://localhost:4000/*"},
        {"HTTP://LocalHost:4000", "http://localhost:4000/app", "http://localhost:4000/*"},
        {"  http://localhost:4000  ", "http://localhost:4000/app", "http://localhost:4000/*"},
        {"https://user:pw@example.com:8443/a", "https://user:pw@example.com:8443/app",
         "https://user:pw@example.com:8443/*"},
        {"custom://host/path", "custom://host/app", "custom://host/*"},
        // Not text: treated like an unset variable.
        {"http://local\xff" "host:4000", "https://app.olvary.com/app", "https://app.olvary.com/*"},
        {"mailto:someone@example.com", nullptr, nullptr},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        auto address = web_app_address_from(c.env);
        ASSERT_TRUE(address.has_value()) << address.error();
        auto app = url::join(*address, "/app");
        auto pattern = url::join(*address, "/*");
        // For an address that is not a base, both joins must fail together, and the row ends
        // there.
        if (!c.app) {
            EXPECT_FALSE(app.has_value());
            EXPECT_FALSE(pattern.has_value());
            continue;
        }
        ASSERT_TRUE(app && pattern);
        EXPECT_EQ(app->href(), c.app);
        EXPECT_EQ(pattern->href(), c.pattern);
    }
}

// Empty, blank, non-URL, host-less and space-containing values are all refused with the message.
TEST(WebAppAddress, UnparsableValueGivesTheMessage) {
    for (const char* value : {"", "   ", "not a url", "http://", "http://exa mple.com/"}) {
        SCOPED_TRACE(value);
        auto address = web_app_address_from(value);
        ASSERT_FALSE(address.has_value());
        const std::string prefix = "OLVARY_URL must be a URL, like http://localhost:4000: ";
        // rfind from position 0 returns 0 only when the error begins with the prefix.
        ASSERT_EQ(address.error().rfind(prefix, 0), 0u) << address.error();
        // Something must follow the prefix, so the parser's own reason reaches the user.
        EXPECT_GT(address.error().size(), prefix.size()) << "the parser's reason is missing";
    }
}

}  // namespace
