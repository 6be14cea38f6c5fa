// The user's languages for the page (navigator.language, Accept-Language)
// and for spelling, from the locale's language names as the system lists
// them ("de_DE.UTF-8@euro", "de_DE", "de", "C"). A locale that names no
// language (C, POSIX) means American English, as for the program's texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace olvary {

inline constexpr std::string_view kFallbackLanguageTag = "en-US";

// "de_DE.UTF-8@euro" -> "de-DE", "pt_BR" -> "pt-BR", "fr" -> "fr";
// empty for C, POSIX, C.UTF-8 and anything that is not language[_territory].
std::string language_tag(std::string_view locale_name);

// The tags of the names, in order, once each; ["en-US"] when none is a language.
std::vector<std::string> page_languages(const std::vector<std::string>& locale_names);

// Spelling dictionaries' names ("de_DE", "de"): the names without encodings
// or modifiers, once each; ["en_US"] when none is a language.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace olvary
