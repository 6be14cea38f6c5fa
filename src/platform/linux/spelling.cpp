#include "platform/linux/spelling.hpp"

#include <string>
#include <vector>

#include "app/languages.hpp"
#include "platform/linux/web_profile.hpp"

namespace olvary::platform {

namespace {

bool spelling_languages_set = false;

// Once per run, whichever asks first.
gboolean set_spelling_languages(gpointer data) {
    if (spelling_languages_set) return G_SOURCE_REMOVE;
    spelling_languages_set = true;
    const std::vector<std::string> languages = spelling_languages(locale_language_names());
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(WEBKIT_WEB_CONTEXT(data), list.data());
    return G_SOURCE_REMOVE;
}

}  // namespace

void set_spelling_languages_at_the_latest(WebKitWebContext* context) {
    g_timeout_add_seconds_full(G_PRIORITY_LOW, kSpellingLanguagesAtTheLatest, set_spelling_languages, context, nullptr);
}

void set_spelling_languages_when_idle(WebKitWebContext* context) {
    // The context is made once and kept for the whole run: the source may
    // hold it without a reference.
    g_idle_add_full(G_PRIORITY_LOW, set_spelling_languages, context, nullptr);
}

}  // namespace olvary::platform
