// The spell checker's languages: those of the locale, set once per run,
// after the first page has loaded or a few seconds after start at the latest.
#pragma once

#include <webkit2/webkit2.h>

namespace olvary::platform {

// Seconds after the context is made by which its spelling languages are
// set even if nobody asked for them sooner.
inline constexpr unsigned kSpellingLanguagesAtTheLatest = 5;

// Sets the spelling languages of the context to the languages of the locale
// (American English for the C locale),
// once, the next time the main loop is idle. Their dictionaries take tens of
// milliseconds to load (hunspell's en_US about 25 ms), so this is asked for
// after the first page has loaded rather than when the context is made.
void set_spelling_languages_when_idle(WebKitWebContext* context);

// Arms the latest moment: kSpellingLanguagesAtTheLatest after now.
void set_spelling_languages_at_the_latest(WebKitWebContext* context);

}  // namespace olvary::platform
