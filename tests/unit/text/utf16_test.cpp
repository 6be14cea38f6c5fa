// Text conversion at the Windows interfaces: never rejects, replaces.

#include <gtest/gtest.h>

#include "text/utf16.hpp"

namespace {

using namespace olvary::text;

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};
// gtest finds this overload by argument lookup, so a failing case prints its name rather than raw
// bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16 : public ::testing::TestWithParam<Utf8Case> {};

// Each case pairs UTF-8 input with the exact UTF-16 expected. A truncated sequence becomes a
// single replacement. An overlong form, an encoded surrogate or a value above U+10FFFF gets one
// replacement per byte. An embedded NUL is kept.
TEST_P(Utf8ToUtf16, ReplacesEachMaximalBadSubpart) { EXPECT_EQ(utf8_to_utf16(GetParam().utf8), GetParam().utf16); }

INSTANTIATE_TEST_SUITE_P(
    , Utf8ToUtf16,
    ::testing::Values(
        Utf8Case{"Ascii", "C:\\a b", u"C:\\a b"},
        Utf8Case{"TwoThreeFourBytes", "\xC3\xAB\xE2\x82\xAC\xF0\x9F\x99\x82", u"\u00EB\u20AC\U0001F642"},
        Utf8Case{"StrayContinuation", "a\x80z", u"a\uFFFDz"},
        Utf8Case{"InvalidByte", "a\xFFz", u"a\uFFFDz"},
        Utf8Case{"TruncatedAtEnd", "a\xE2\x82", u"a\uFFFD"},
        Utf8Case{"TruncatedBeforeAscii", "\xE2\x82z", u"\uFFFDz"},
        Utf8Case{"TruncatedBeforeLead", "\xF0\x9F\xC3\xAB", u"\uFFFD\u00EB"},
        Utf8Case{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"BeyondU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"LastScalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        Utf8Case{"Nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone surrogate becomes one replacement character, and a low surrogate followed by a high one
// becomes two, not a pair.
TEST(Utf16ToUtf8, ReplacesUnpairedSurrogates) {
    EXPECT_EQ(utf16_to_utf8(u"\u00EB\U0001F642"), "\xC3\xAB\xF0\x9F\x99\x82");
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xDC00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xDE42, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD") << "pair in the wrong order";
}

// is_valid_utf16 accepts empty text and complete pairs. It rejects a lone high, a low before a
// high, and a high followed by a non-surrogate.
TEST(Utf16, ValidityAndBytes) {
    EXPECT_TRUE(is_valid_utf16(u""));
    EXPECT_TRUE(is_valid_utf16(u"a\U0001F642"));
    EXPECT_FALSE(is_valid_utf16(std::u16string{0xD83D}));
    EXPECT_FALSE(is_valid_utf16(std::u16string{0xDE42, 0xD83D}));
    EXPECT_FALSE(is_valid_utf16(std::u16string{0xD83D, u'a'}));

    // Each unit is written low byte first. By default a two-byte zero terminator is appended, and
    // passing false leaves it off.
    EXPECT_EQ(utf16le_bytes(u"A\u20AC"), (std::vector<std::uint8_t>{0x41, 0, 0xAC, 0x20, 0, 0}));
    EXPECT_EQ(utf16le_bytes(u"", true), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(utf16le_bytes(u"A", false), (std::vector<std::uint8_t>{0x41, 0}));
    const std::vector<std::uint8_t> odd = {0x41, 0, 0xAC, 0x20, 0x7F};
    // Five bytes read as two units; the fifth byte has no partner and is discarded.
    EXPECT_EQ(utf16_from_le_bytes(odd), u"A\u20AC") << "an odd trailing byte is dropped";
}

}  // namespace
