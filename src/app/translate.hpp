// The program's own texts in the user's language. The English text is the
// message id; where no catalogue is bound (tests, Windows for now) it comes
// back unchanged. Texts are translated where they are used, never in static
// initialisers, so that the locale chosen at start-up applies.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Marks a text for extraction without translating it.
#define N_(text) text

namespace olvary {

// The message catalogue's name: olvary.mo under <locale dir>/<lang>/LC_MESSAGES.
inline constexpr const char* kTextDomain = "olvary";

// `msgid` in the user's language, or `msgid` itself.
const char* tr(const char* msgid);

// The singular or plural form for `n`, in the user's language.
const char* trn(const char* singular, const char* plural, unsigned long n);

// Follows the environment's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and
// reads the catalogues from `locale_dir`. Called once, before any text is shown.
void use_translations(const char* locale_dir);

// `pattern` with "{1}", "{2}", ... replaced by the values, so that a
// translation may put them in another order. A placeholder without a value
// and any other brace stay as they are.
std::string fill(std::string_view pattern, const std::vector<std::string_view>& values);
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    return fill(pattern, std::vector<std::string_view>(values));
}

}  // namespace olvary
