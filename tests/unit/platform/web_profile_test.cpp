/*
 * Checks that locale names become spelling languages by dropping encoding and @ suffixes,
 * discarding C, POSIX and empty names, and keeping the first appearance of each tag in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/web_profile.hpp"

namespace olvary {
namespace {

TEST(SpellingLanguages, PlainTagsOfTheLocaleWithoutEncodingsOrTheCLocale) {
    using V = std::vector<std::string>;
    struct Case {
        V names, expected;
    };
    const Case cases[] = {
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
        {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "en_GB", "en", "C"}, {"de_DE", "de", "en_GB", "en"}},
        {{"C.UTF-8", "C"}, {}},
        {{"POSIX", "C"}, {}},
        {{"pt_BR", "pt_BR", ""}, {"pt_BR"}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::spelling_languages(c.names), c.expected);
}

}  // namespace
}  // namespace olvary
