// The page's languages and the spelling dictionaries from the locale's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/languages.hpp"

namespace olvary {
namespace {

// language_tag drops the codeset after a dot and the modifier after an at sign. It lowercases the
// language, uppercases the territory and joins the two with a hyphen, so "EN_us" gives "en-US". A
// territory may be numeric, as 419. The C and POSIX locales, an empty name and anything not shaped
// letters[_territory] give an empty tag.
TEST(LanguageTag, LocaleNamesBecomeBcp47TagsAndNonLanguagesNothing) {
    struct Case {
        const char* name;
        const char* tag;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "de-DE"},
        {"de_DE.UTF-8@euro", "de-DE"},
        {"fr_FR@euro", "fr-FR"},
        {"pt_BR", "pt-BR"},
        {"fr", "fr"},
        {"ast_ES.UTF-8", "ast-ES"},
        {"EN_us", "en-US"},
        {"sr_RS@latin", "sr-RS"},
        {"es_419", "es-419"},
        // Locales that name no language.
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"C.utf8", ""},
        {"", ""},
        // Not language[_territory].
        {"de_", ""},
        {"d3_DE", ""},
        {"de_DE-x", ""},
        {"english", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(language_tag(c.name), c.tag) << c.name;
}

// page_languages turns each name into a tag in order, keeps the first of any duplicate and skips
// names with no tag. In the first row the names give de-DE, de-DE, de, de and nothing, leaving
// de-DE and de. en-US is given only when nothing is left.
TEST(PageLanguages, TagsInOrderOnceEachWithAmericanEnglishForTheCLocale) {
    using V = std::vector<std::string>;
    struct Case {
        V names, expected;
    };
    const Case cases[] = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
        {{"fr_CA", "fr", "en_GB", "en", "C"}, {"fr-CA", "fr", "en-GB", "en"}},
        {{"C.UTF-8", "C"}, {"en-US"}},
        {{"POSIX", "C"}, {"en-US"}},
        {{}, {"en-US"}},
    };
    for (const Case& c : cases) EXPECT_EQ(page_languages(c.names), c.expected);
}

// spelling_languages keeps the underscore form without codeset or modifier, once each and in
// order. Empty and C-locale names are skipped, and en_US is returned when none remain.
TEST(SpellingLanguages, PlainNamesOfTheLocaleWithAmericanEnglishForTheCLocale) {
    using V = std::vector<std::string>;
    struct Case {
        V names, expected;
    };
    const Case cases[] = {
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
        {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "en_GB", "en", "C"}, {"de_DE", "de", "en_GB", "en"}},
        {{"pt_BR", "pt_BR", ""}, {"pt_BR"}},
        {{"C.UTF-8", "C"}, {"en_US"}},
        {{"POSIX", "C"}, {"en_US"}},
    };
    for (const Case& c : cases) EXPECT_EQ(spelling_languages(c.names), c.expected);
}

}  // namespace
}  // namespace olvary
