/*
 * Checks the forwarded-launch codec. encode_forwarded_launch writes the working directory and then
 * each argument, separated by NUL bytes. decode_forwarded_launch reads a payload back according to
 * its tag: the NUL form, the bar form, or no result for any other tag. to_valid_utf8 replaces
 * ill-formed UTF-8 in both directions, so both ends only ever see valid text.
 */
#include "instance/forwarded_launch.hpp"

#include <gtest/gtest.h>

using namespace std::string_literals;
using olvary::instance::decode_forwarded_launch;
using olvary::instance::encode_forwarded_launch;
using olvary::instance::ForwardedLaunch;
using olvary::instance::kTagBarSeparated;
using olvary::instance::kTagNulSeparated;
using olvary::instance::to_valid_utf8;

namespace {

// The UTF-8 encoding of U+FFFD, the replacement character that stands in for each ill-formed
// sequence in the expectations below.
const std::string kFffd = "\xEF\xBF\xBD";

// There is no trailing separator, so an empty launch encodes to nothing. A single empty argument
// still adds one NUL, which keeps "/d" with no arguments distinct from "/d" with one empty
// argument.
TEST(ForwardedLaunchCodec, EncodesCwdThenNulAndEachArgumentWithoutTerminator) {
    const ForwardedLaunch launch{"/home/u", {"/usr/bin/olvary", "a1", "a2"}};
    // The s suffix matters: without it the literal would end at its first embedded NUL and the
    // comparison would see only "/home/u".
    EXPECT_EQ(encode_forwarded_launch(launch), "/home/u\0/usr/bin/olvary\0a1\0a2"s);
    EXPECT_EQ(encode_forwarded_launch({"", {}}), "");
    EXPECT_EQ(encode_forwarded_launch({"/d", {""}}), "/d\0"s);
}

// Each case goes through encode and then decode with the NUL tag and must come back unchanged.
// This covers spaces, runs of empty arguments including trailing ones, an empty directory, bars, a
// URL and multi-byte characters.
TEST(ForwardedLaunchCodec, RoundTripKeepsSpacesEmptyArgumentsAndBars) {
    const std::vector<ForwardedLaunch> cases = {
        {"/home/u/My Documents", {"/opt/olvary app/olvary", "two words", " leading", "trailing "}},
        {"/tmp", {"/usr/bin/olvary", "", "x", "", ""}},
        {"", {"/usr/bin/olvary", ""}},
        {"/a|b", {"/usr/bin/olvary", "a|b", "|", "||c|"}},
        {"/tmp", {"/usr/bin/olvary", "olvary://item/abc"}},
        {"/home/ü", {"/usr/bin/olvary", "日本語", "😀"}},
    };
    for (const auto& launch : cases) {
        const auto decoded = decode_forwarded_launch(kTagNulSeparated, encode_forwarded_launch(launch));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->cwd, launch.cwd);
        EXPECT_EQ(decoded->args, launch.args);
    }
}

TEST(ForwardedLaunchCodec, DecodesBothTags) {
    struct Case {
        std::uint32_t tag;
        std::string payload;
        std::string cwd;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        // "|" inside an argument survives the NUL form and splits the bar form.
        {kTagNulSeparated, "/d\0/p\0a|b"s, "/d", {"/p", "a|b"}},
        {kTagBarSeparated, "/d|/p|a|b", "/d", {"/p", "a", "b"}},
        // No separator at all: the whole text is the directory, no arguments.
        {kTagNulSeparated, "/only/a/dir", "/only/a/dir", {}},
        {kTagBarSeparated, "/only/a/dir", "/only/a/dir", {}},
        {kTagNulSeparated, "", "", {}},
        {kTagBarSeparated, "", "", {}},
        // Empty pieces are kept.
        {kTagNulSeparated, "\0\0"s, "", {"", ""}},
        {kTagBarSeparated, "/d||x|", "/d", {"", "x", ""}},
        // The bar form ends at the first NUL.
        {kTagBarSeparated, "/d|/p|a\0|ignored"s, "/d", {"/p", "a"}},
        {kTagBarSeparated, "\0/d|x"s, "", {}},
        // Spaces are plain text in both forms.
        {kTagNulSeparated, "/my dir\0/p\0a b"s, "/my dir", {"/p", "a b"}},
        {kTagBarSeparated, "/my dir|/p|a b", "/my dir", {"/p", "a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " payload " << testing::PrintToString(c.payload));
        // A known tag always yields a value, even for an empty payload or one with no separator.
        const auto decoded = decode_forwarded_launch(c.tag, c.payload);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->cwd, c.cwd);
        EXPECT_EQ(decoded->args, c.args);
    }
}

// A payload that would decode fine under the NUL tag still gives no result under any of these
// tags, so the tag alone decides acceptance.
TEST(ForwardedLaunchCodec, UnknownTagsAreIgnored) {
    for (std::uint32_t tag : {0u, 1u, 1541u, 1544u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(decode_forwarded_launch(tag, "/d\0/p"s).has_value()) << tag;
    }
}

// Tracing the payload: "/d\xFF" becomes "/d" plus one U+FFFD. "a\xC3" has a two-byte lead cut off
// by the NUL, and "b\xE2\x82" ends mid-sequence, so each gains exactly one replacement.
TEST(ForwardedLaunchCodec, InvalidUtf8BecomesReplacementCharacter) {
    // Decoding: each ill-formed sequence becomes one U+FFFD, separators stay.
    const auto decoded = decode_forwarded_launch(kTagNulSeparated, "/d\xFF\0/p\0a\xC3\0b\xE2\x82"s);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->cwd, "/d" + kFffd);
    EXPECT_EQ(decoded->args, (std::vector<std::string>{"/p", "a" + kFffd, "b" + kFffd}));

    // Encoding repairs text too, so the receiver always gets valid UTF-8.
    EXPECT_EQ(encode_forwarded_launch({"/\x80", {"x\xF5y"}}), "/" + kFffd + "\0x"s + kFffd + "y");
}

// A truncated but otherwise well-formed prefix collapses into one replacement, as in E2 82. A byte
// that cannot continue the sequence begun before it, as in C0, E0 80, ED A0 or F4 90, is replaced
// alone, and so is each byte after it.
TEST(ForwardedLaunchCodec, ReplacementFollowsMaximalSubparts) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9", "\xC3\xA9"},                      // é kept
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // 😀 kept
        {"\xC0\xAF", kFffd + kFffd},                   // overlong lead: two
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},       // overlong 3-byte
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},       // surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\xE2\x82", kFffd},                           // truncated: one
        {"\xF0\x9F\x98", kFffd},                       // truncated 4-byte: one
        {"\xE2\x82x", kFffd + "x"},
        {"\x80\x80", kFffd + kFffd},                   // lone continuations
        {"a\xFE" "b", "a" + kFffd + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
    }
}

}  // namespace
