// The web view's profile and the page-facing policies that are not the
// navigation rules: where cookies, storage and cache live, spelling, the
// context menu, permission requests and the standard notification interface.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::platform {

// One context for the program: a persistent profile under
// $XDG_DATA_HOME/<identifier> and $XDG_CACHE_HOME/<identifier>, cookies in
// SQLite, no third-party cookies, spelling on.
WebKitWebContext* web_context(const App& app, const url::Url& web_app);

// Seconds after the context is made by which its spelling languages are
// set even if nobody asked for them sooner.
inline constexpr unsigned kSpellingLanguagesAtTheLatest = 5;

// Sets the spelling languages of the context to the languages of the locale
// (American English for the C locale),
// once, the next time the main loop is idle. Their dictionaries take tens of
// milliseconds to load (hunspell's en_US about 25 ms), so this is asked for
// after the first page has loaded rather than when the context is made.
void set_spelling_languages_when_idle(WebKitWebContext* context);

// The context menu as window::plan_page_menu has it, every permission request
// refused, WebKit's own notifications never shown, and the standard
// Notification interface for the web app's top-level pages, which goes
// through the `notify` command.
void install_view_policies(WebKitWebView* view, const url::Url& web_app);

}  // namespace olvary::platform
