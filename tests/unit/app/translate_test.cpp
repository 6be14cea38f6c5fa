// Placeholders in translated texts, and the seam over gettext with the
// catalogues this build compiles.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/translate.hpp"

namespace olvary {
namespace {

TEST(Fill, NumberedPlaceholdersTakeTheirValuesInAnyOrder) {
    struct Case {
        const char* pattern;
        std::vector<std::string_view> values;
        const char* expected;
    };
    const Case cases[] = {
        {"olvary couldn't connect to {1}.", {"http://x/"}, "olvary couldn't connect to http://x/."},
        {"{2} liegt in {1}.", {"Downloads", "a.txt"}, "a.txt liegt in Downloads."},
        {"{1}{1}", {"ab"}, "abab"},
        // A value is not searched again for placeholders.
        {"at {1} and {2}", {"{2}", "x"}, "at {2} and x"},
        // No value for it, not a placeholder, or cut short: kept as written.
        {"{3} {0} {a} {12} {1", {"v"}, "{3} {0} {a} {12} {1"},
        {"{1}", {}, "{1}"},
        {"", {"v"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fill(c.pattern, c.values), c.expected) << c.pattern;
}

#ifdef OLVARY_LOCALE_DIR
// The compiled catalogues: LANGUAGE chooses among them as gettext does, with
// the C locale meaning the English texts.
TEST(Translations, CataloguesOfThisBuildAnswerInTheChosenLanguage) {
    struct Case {
        const char* language;
        const char* locale;
        const char* msgid;
        const char* expected;
    };
    const Case cases[] = {
        {"de", "C.UTF-8", "Quit olvary", "olvary beenden"},
        {"fr", "C.UTF-8", "Quit olvary", "Quitter olvary"},
        {"fr:de", "C.UTF-8", "Try again", "Réessayer"},
        {"xx:de", "C.UTF-8", "Try again", "Erneut versuchen"},
        {"xx", "C.UTF-8", "Try again", "Try again"},
        // gettext ignores LANGUAGE in the C locale.
        {"de", "C", "Quit olvary", "Quit olvary"},
    };
    const char* saved_language = std::getenv("LANGUAGE");
    const std::string saved = saved_language ? saved_language : "";
    use_translations(OLVARY_LOCALE_DIR);
    for (const Case& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        // gettext keeps what it found until the locale changes.
        std::setlocale(LC_ALL, "POSIX");
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << c.locale;
        EXPECT_STREQ(tr(c.msgid), c.expected) << c.language << " " << c.locale;
    }
    setenv("LANGUAGE", "de", 1);
    std::setlocale(LC_ALL, "POSIX");
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_STREQ(trn("{1} match", "{1} matches", 1), "{1} Treffer");
    setenv("LANGUAGE", "fr", 1);
    std::setlocale(LC_ALL, "POSIX");
    std::setlocale(LC_ALL, "C.UTF-8");
    // French counts 0 as singular.
    EXPECT_STREQ(trn("{1} match", "{1} matches", 0), "{1} résultat");
    EXPECT_STREQ(trn("{1} match", "{1} matches", 2), "{1} résultats");
    if (saved_language)
        setenv("LANGUAGE", saved.c_str(), 1);
    else
        unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
}
#endif

}  // namespace
}  // namespace olvary
