// gettext of the C library (glibc's libintl).
#include "app/translate.hpp"

#include <libintl.h>

#include <clocale>

namespace olvary {

const char* tr(const char* msgid) { return dgettext(kTextDomain, msgid); }

const char* trn(const char* singular, const char* plural, unsigned long n) {
    return dngettext(kTextDomain, singular, plural, n);
}

void use_translations(const char* locale_dir) {
    std::setlocale(LC_ALL, "");
    bindtextdomain(kTextDomain, locale_dir);
    // GTK and D-Bus take UTF-8 whatever the locale's own character set.
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

}  // namespace olvary
