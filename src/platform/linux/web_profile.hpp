// The web view's profile: where cookies, storage and cache live, and the
// languages the pages are told.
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

// The names of the locale's languages, as GLib reads them from LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG.
std::vector<std::string> locale_language_names();

}  // namespace olvary::platform
