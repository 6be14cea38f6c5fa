#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

using nlohmann::json;
using olvary::url::Url;

// The shared conformance data lives outside the repository; the build is
// told where (OLVARY_CONFORMANCE_DIR), and without it the cases are skipped.
#define SKIP_WITHOUT_CONFORMANCE_DATA()                                                          \
    if (std::string_view(OLVARY_CONFORMANCE_DIR).empty())                                        \
    GTEST_SKIP() << "no conformance data: configure with -DOLVARY_CONFORMANCE_DIR=<folder>"

json load_conformance(const std::string& name) {
    std::ifstream file(std::string(OLVARY_CONFORMANCE_DIR) + "/url/" + name);
    if (!file) {
        ADD_FAILURE() << "cannot open conformance file " << name;
        return json::array();
    }
    return json::parse(file);
}

std::string describe(const json& c) {
    return c.dump(-1, ' ', false, json::error_handler_t::replace);
}

Url must_parse(std::string_view text) {
    auto u = olvary::url::parse(text);
    EXPECT_TRUE(u.has_value()) << text << ": " << (u ? "" : u.error());
    return u.value_or(Url{});
}

TEST(UrlConformance, UrlTestData) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    const json data = load_conformance("urltestdata.json");
    int cases = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;  // comment lines
        ++cases;
        SCOPED_TRACE(describe(c));
        const std::string input = c["input"].get<std::string>();
        std::expected<Url, std::string> result = std::unexpected(std::string("base did not parse"));
        if (c["base"].is_string()) {
            auto base = olvary::url::parse(c["base"].get<std::string>());
            if (base) result = olvary::url::parse(input, &*base);
        } else {
            result = olvary::url::parse(input);
        }
        if (c.value("failure", false)) {
            EXPECT_FALSE(result.has_value()) << "parsed as " << result->href();
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        const Url& u = *result;
        EXPECT_EQ(u.href(), c["href"].get<std::string>());
        EXPECT_EQ(u.protocol(), c["protocol"].get<std::string>());
        EXPECT_EQ(u.username, c["username"].get<std::string>());
        EXPECT_EQ(u.password, c["password"].get<std::string>());
        EXPECT_EQ(u.host_text(), c["host"].get<std::string>());
        EXPECT_EQ(u.hostname(), c["hostname"].get<std::string>());
        EXPECT_EQ(u.port_text(), c["port"].get<std::string>());
        EXPECT_EQ(u.pathname(), c["pathname"].get<std::string>());
        EXPECT_EQ(u.search(), c["search"].get<std::string>());
        EXPECT_EQ(u.hash(), c["hash"].get<std::string>());
        if (c.contains("origin")) {
            EXPECT_EQ(u.origin(), c["origin"].get<std::string>());
        }
        // The serialisation must be stable: parsing href again gives href.
        auto again = olvary::url::parse(u.href());
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->href(), u.href());
    }
    EXPECT_GT(cases, 0) << "no cases in urltestdata.json";
}

TEST(UrlConformance, ToAscii) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    const json data = load_conformance("toascii.json");
    int cases = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;
        ++cases;
        SCOPED_TRACE(describe(c));
        const std::string input = c["input"].get<std::string>();
        auto parsed = olvary::url::parse("https://" + input + "/x");
        auto direct = olvary::url::host_to_ascii(input);
        if (c["output"].is_null()) {
            EXPECT_FALSE(parsed.has_value()) << "host " << parsed->host_text();
            EXPECT_FALSE(direct.has_value()) << "host " << *direct;
            continue;
        }
        const std::string expected = c["output"].get<std::string>();
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(parsed->host_text(), expected);
        EXPECT_EQ(parsed->hostname(), expected);
        ASSERT_TRUE(direct.has_value()) << direct.error();
        EXPECT_EQ(*direct, expected);
    }
    EXPECT_GT(cases, 0) << "no cases in toascii.json";
}

// The UTF-8 column: query and fragment of a special URL, as a link on a
// UTF-8 page would be parsed.
TEST(UrlConformance, PercentEncodingUtf8) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    const json data = load_conformance("percent-encoding.json");
    int cases = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;
        ++cases;
        SCOPED_TRACE(describe(c));
        const std::string input = c["input"].get<std::string>();
        const std::string expected = c["output"]["utf-8"].get<std::string>();
        Url u = must_parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        EXPECT_EQ(u.search(), "?" + expected);
        EXPECT_EQ(u.hash(), "#" + expected);
    }
    EXPECT_GT(cases, 0);
}

TEST(Url, ErrorReasons) {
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
        ASSERT_FALSE(u.has_value()) << input << " parsed as " << u->href();
        EXPECT_EQ(u.error(), reason) << input;
    }
}

// Input is any bytes: ill-formed UTF-8 becomes U+FFFD before encoding.
TEST(Url, IllFormedUtf8BecomesReplacementCharacter) {
    Url u = must_parse("http://h/a\xFF" "b?\xC3#\xE2\x82");
    EXPECT_EQ(u.pathname(), "/a%EF%BF%BDb");
    EXPECT_EQ(u.search(), "?%EF%BF%BD");
    EXPECT_EQ(u.hash(), "#%EF%BF%BD");
    // A truncated sequence followed by ASCII keeps the ASCII.
    EXPECT_EQ(must_parse("http://h/\xE2\x82x").pathname(), "/%EF%BF%BDx");
    EXPECT_FALSE(olvary::url::parse("http://\xFF/").has_value());
}

TEST(Url, FormUrlencodedSerialize) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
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
    EXPECT_EQ(olvary::url::default_port("file"), std::nullopt);
    EXPECT_EQ(olvary::url::default_port("olvary"), std::nullopt);
}

TEST(Url, SameOrigin) {
    struct Case {
        std::string a, b;
        bool same;
    };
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
    auto pages = olvary::url::join(base, "/*");
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->pathname(), "/*");
    EXPECT_FALSE(pages->query.has_value());
    EXPECT_FALSE(pages->fragment.has_value());
}

TEST(Url, JoinFailsAgainstOpaquePathBase) {
    const Url base = must_parse("mailto:someone@example.com");
    ASSERT_TRUE(base.has_opaque_path);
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
    Url u = must_parse("  HTTP://LocalHost:4000\t/Base/\n ");
    EXPECT_EQ(u.href(), "http://localhost:4000/Base/");
    EXPECT_EQ(u.origin(), "http://localhost:4000");
    EXPECT_EQ(must_parse("https://example.com").href(), "https://example.com/");
    EXPECT_EQ(must_parse("https://example.com:443").port, std::nullopt);
}

}  // namespace
