/*
 * Checks the URL module against shared conformance data and against fixed tables of inputs and
 * expected results. The conformance tests read one JSON file from the configured folder, hand each
 * case to url_judge, and report every mismatched field as a non-fatal failure, so one run lists
 * all differences. The table tests call parse, join, same_origin, default_port,
 * form_urlencoded_serialize and is_http_address directly. must_parse feeds them parsed URLs and
 * carries on with an empty Url when parsing fails.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "url_judge.hpp"

namespace {

using nlohmann::json;
using olvary::url::Url;

// The shared conformance data lives outside the repository; the build is
// told where (OLVARY_CONFORMANCE_DIR), and without it the cases are skipped.
#define SKIP_WITHOUT_CONFORMANCE_DATA()                                                          \
    if (std::string_view(OLVARY_CONFORMANCE_DIR).empty())                                        \
    GTEST_SKIP() << "no conformance data: configure with -DOLVARY_CONFORMANCE_DIR=<folder>"

// Reads the whole file and lets read_cases turn it into a JSON array. An unreadable file records a
// failure and yields an empty array, so the caller counts zero cases and its own check fails as
// well.
json load_conformance(const std::string& name) {
    std::ifstream file(std::string(OLVARY_CONFORMANCE_DIR) + "/url/" + name);
    if (!file) {
        ADD_FAILURE() << "cannot open conformance file " << name;
        return json::array();
    }
    std::stringstream text;
    text << file.rdbuf();
    return olvary::url_judge::read_cases(text.str());
}

// Every case of the file, judged by the same rule as the url-conformance
// runner; the number of cases seen.
int expect_conformance(const std::string& name, olvary::url_judge::CaseKind kind) {
    // Only object entries count as cases. The returned count lets each test fail on a file that
    // yields none, instead of passing with nothing checked.
    int cases = 0;
    for (const auto& c : load_conformance(name)) {
        if (!c.is_object()) continue;  // comment lines
        ++cases;
        // The trace is dumped with ensure_ascii off and the replace error handler, so a case
        // holding ill-formed UTF-8 is shown with replacement characters instead of making dump
        // throw.
        SCOPED_TRACE(c.dump(-1, ' ', false, json::error_handler_t::replace));
        // An exception from one case becomes a failure for that case alone, and the loop goes on
        // to the next.
        try {
            for (const auto& m : olvary::url_judge::judge_case(kind, c))
                ADD_FAILURE() << m.field << ": expected " << m.expected << ", got " << m.got;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cannot run this case: " << e.what();
        }
    }
    return cases;
}

Url must_parse(std::string_view text) {
    auto u = olvary::url::parse(text);
    // The failure is non-fatal. error() is read only when there is no value, and an empty Url is
    // returned so the calling test can go on with its other cases.
    EXPECT_TRUE(u.has_value()) << text << ": " << (u ? "" : u.error());
    return u.value_or(Url{});
}

TEST(UrlConformance, UrlTestData) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    EXPECT_GT(expect_conformance("urltestdata.json", olvary::url_judge::CaseKind::UrlTestData), 0)
        << "no cases in urltestdata.json";
}

TEST(UrlConformance, ToAscii) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    EXPECT_GT(expect_conformance("toascii.json", olvary::url_judge::CaseKind::ToAscii), 0)
        << "no cases in toascii.json";
}

// The UTF-8 column: query and fragment of a special URL, as a link on a
// UTF-8 page would be parsed.
TEST(UrlConformance, PercentEncodingUtf8) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    EXPECT_GT(expect_conformance("percent-encoding.json", olvary::url_judge::CaseKind::PercentEncoding), 0);
}

TEST(Url, ErrorReasons) {
    // Each input must fail with exactly this reason text. 65536 is one past the largest 16-bit
    // port, 256 is past the largest octet, and 0x100000000 is 2^32, one past the largest 32-bit
    // address.
    const std::pair<std::string, std::string> cases[] = {
        {"", "relative URL without a base"},
        {"/app", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://user@/x", "empty host"},
        {"http://localhost:65536/", "invalid port number"},
        {"http://localhost:40a0/", "invalid port number"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://0x100000000/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3]/", "invalid IPv6 address"},
        {"http://exa%mple.com/", "invalid domain character"},
        {"http://a<b/", "invalid domain character"},
        {"http://\xEF\xBF\xBD.com/", "invalid international domain name"},
        {"http://xn--a.\xC3\x9F/", "invalid international domain name"},
        {"http://\xE2\x80\x8D.example/", "invalid international domain name"},
    };
    for (const auto& [input, reason] : cases) {
        auto u = olvary::url::parse(input);
        // The streamed message is built only when the assertion fails, that is when u holds a
        // value, so u->href() is never reached on an error result.
        ASSERT_FALSE(u.has_value()) << input << " parsed as " << u->href();
        EXPECT_EQ(u.error(), reason) << input;
    }
}

// Input is any bytes: ill-formed UTF-8 becomes U+FFFD before encoding.
TEST(Url, IllFormedUtf8BecomesReplacementCharacter) {
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // b is one. Each ill-formed piece, in the path, query or fragment, yields one replacement
    // character, percent-encoded as three bytes.
    Url u = must_parse("http://h/a\xFF" "b?\xC3#\xE2\x82");
    EXPECT_EQ(u.pathname(), "/a%EF%BF%BDb");
    EXPECT_EQ(u.search(), "?%EF%BF%BD");
    EXPECT_EQ(u.hash(), "#%EF%BF%BD");
    // A truncated sequence followed by ASCII keeps the ASCII.
    EXPECT_EQ(must_parse("http://h/\xE2\x82x").pathname(), "/%EF%BF%BDx");
    // In the host, the same kind of byte makes the whole parse fail instead of being replaced.
    EXPECT_FALSE(olvary::url::parse("http://\xFF/").has_value());
}

TEST(Url, FormUrlencodedSerialize) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A space becomes +, and only letters, digits and *-._ stay as they are. Every other byte, +
    // and % included, is percent-encoded, so an already encoded a%20b is encoded again. Pairs are
    // joined with &, and an empty list gives an empty string.
    const std::pair<Pairs, std::string> cases[] = {
        {{{"u", "x/y"}}, "u=x%2Fy"},
        {{{"u", "a%20b"}}, "u=a%2520b"},
        {{{"u", "a b"}}, "u=a+b"},
        {{{"k", "*-._"}}, "k=*-._"},
        {{{"k", "~!'()"}}, "k=%7E%21%27%28%29"},
        {{{"k", "a=b&c"}}, "k=a%3Db%26c"},
        {{{"k", "\xC3\xA9\xE2\x80\xA0"}}, "k=%C3%A9%E2%80%A0"},
        {{{"k", "+"}}, "k=%2B"},
        {{{"a b", "1"}, {"c", ""}}, "a+b=1&c="},
        {{}, ""},
    };
    for (const auto& [pairs, expected] : cases) {
        EXPECT_EQ(olvary::url::form_urlencoded_serialize(pairs), expected);
    }
}

TEST(Url, DefaultPort) {
    EXPECT_EQ(olvary::url::default_port("http"), 80);
    EXPECT_EQ(olvary::url::default_port("ws"), 80);
    EXPECT_EQ(olvary::url::default_port("https"), 443);
    EXPECT_EQ(olvary::url::default_port("wss"), 443);
    EXPECT_EQ(olvary::url::default_port("ftp"), 21);
    // A scheme with no default port gives nullopt, not zero.
    EXPECT_EQ(olvary::url::default_port("file"), std::nullopt);
    EXPECT_EQ(olvary::url::default_port("olvary"), std::nullopt);
}

TEST(Url, SameOrigin) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // An explicit default port equals no port, user info, path, query and fragment are ignored,
    // and scheme and host compare without regard to case. Two URLs of the same non-special scheme
    // match when both hosts are equal or both are absent. A host against no host does not match,
    // and neither does a port against no port when the scheme has no default. Both orders are
    // checked below, so the relation must be symmetric.
    const Case cases[] = {
        {"http://localhost:4000/app", "http://localhost:4000/other?q#f", true},
        {"https://example.com/", "https://example.com:443/x", true},
        {"http://example.com/", "http://example.com:80/", true},
        {"https://user:pw@example.com/", "https://example.com/", true},
        {"http://example.com/", "https://example.com/", false},
        {"https://example.com/", "https://app.example.com/", false},
        {"http://localhost:4000/", "http://localhost:4001/", false},
        {"http://localhost:4000/", "http://localhost/", false},
        {"HTTP://EXAMPLE.com/", "http://example.COM/", true},
        {"olvary://item/abc", "olvary://item/def", true},
        {"olvary://item/abc", "olvary://other/abc", false},
        {"mailto:a@b", "mailto:c@d", true},
        {"mailto:a@b", "olvary:x", false},
        {"foo:/a", "foo://h/a", false},
        {"foo://h:1/", "foo://h/", false},
    };
    for (const auto& c : cases) {
        Url a = must_parse(c.a);
        Url b = must_parse(c.b);
        EXPECT_EQ(olvary::url::same_origin(a, b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(olvary::url::same_origin(b, a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(Url, JoinReplacesPathQueryAndFragment) {
    const Url base = must_parse("http://localhost:4000/team/x?y=1#top");
    // The base has a query and a fragment. A path reference drops both, a query-only reference
    // keeps the path, a fragment-only reference keeps path and query, and an absolute reference
    // ignores the base.
    const std::pair<std::string, std::string> cases[] = {
        {"/app", "http://localhost:4000/app"},
        {"/*", "http://localhost:4000/*"},
        {"item?id=2", "http://localhost:4000/team/item?id=2"},
        {"../up", "http://localhost:4000/up"},
        {"?q", "http://localhost:4000/team/x?q"},
        {"#f", "http://localhost:4000/team/x?y=1#f"},
        {"https://other.example/p", "https://other.example/p"},
    };
    for (const auto& [ref, expected] : cases) {
        auto joined = olvary::url::join(base, ref);
        ASSERT_TRUE(joined.has_value()) << ref << ": " << joined.error();
        EXPECT_EQ(joined->href(), expected) << ref;
    }
    // This is the pattern form given to grant_page_permissions. Beyond the href, query and
    // fragment must be empty optionals, not present but empty.
    auto pages = olvary::url::join(base, "/*");
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->pathname(), "/*");
    EXPECT_FALSE(pages->query.has_value());
    EXPECT_FALSE(pages->fragment.has_value());
}

TEST(Url, JoinFailsAgainstOpaquePathBase) {
    const Url base = must_parse("mailto:someone@example.com");
    ASSERT_TRUE(base.has_opaque_path);
    // A base with an opaque path cannot resolve path references, so each must fail with a
    // non-empty reason. As above, joined->href() in the message runs only on failure.
    for (const char* ref : {"/app", "/*", "x"}) {
        auto joined = olvary::url::join(base, ref);
        ASSERT_FALSE(joined.has_value()) << ref << " gave " << joined->href();
        EXPECT_FALSE(joined.error().empty());
    }
    // An absolute reference needs no base, and a fragment keeps the opaque path.
    EXPECT_EQ(olvary::url::join(base, "http://h/")->href(), "http://h/");
    EXPECT_EQ(olvary::url::join(base, "#x")->href(), "mailto:someone@example.com#x");
}

TEST(Url, ParseNormalisesTheWebAppAddress) {
    // Surrounding spaces are stripped and the inner tab and newline removed. Scheme and host are
    // lowercased, while the path keeps its case.
    Url u = must_parse("  HTTP://LocalHost:4000\t/Base/\n ");
    EXPECT_EQ(u.href(), "http://localhost:4000/Base/");
    EXPECT_EQ(u.origin(), "http://localhost:4000");
    // A special URL with no path gets /. An explicit 443 on https is dropped, leaving port empty.
    EXPECT_EQ(must_parse("https://example.com").href(), "https://example.com/");
    EXPECT_EQ(must_parse("https://example.com:443").port, std::nullopt);
}

}  // namespace

// The one "is this http" rule of the recovery page, the navigation policy and
// the load-failure handlers.
TEST(Url, IsHttpAddress) {
    const struct {
        const char* address;
        bool http;
    } cases[] = {
        {"http://localhost:4000/", true},
        {"https://app.olvary.com/x?y#z", true},
        {"HTTPS://APP.OLVARY.COM/", true},
        {"Http://mixed.example/", true},
        {"http:/one-slash", false},
        {"https:", false},
        {"ftp://example.com/", false},
        {"olvary://open", false},
        {"file:///etc/passwd", false},
        {" http://leading-space/", false},
        {"http://a/\x01", false},
        {"http://a/\x7F", false},
        {"", false},
    };
    // The scheme matches in any case but needs two slashes after it. A leading space, any control
    // byte or DEL, another scheme, or empty input gives false.
    for (const auto& c : cases) EXPECT_EQ(olvary::url::is_http_address(c.address), c.http) << c.address;
}
