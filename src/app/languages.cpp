/*
 * Turns locale names into page language tags and spelling dictionary names. language_tag drops any
 * codeset and modifier, then needs a language of two or three letters and, after an underscore, an
 * optional region of one to eight letters or digits. It lowercases the language and uppercases the
 * region. The two list builders filter names through it, keep the first occurrence of each in
 * order, and fall back to American English when nothing remains.
 */
#include "app/languages.hpp"

#include <algorithm>

namespace olvary {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// language[_territory] without ".codeset" and "@modifier".
std::string_view plain_name(std::string_view name) {
    // With neither '.' nor '@', find_first_of gives npos and min keeps the whole name:
    // "de_DE.UTF-8@euro" becomes "de_DE", "fr" stays "fr".
    return name.substr(0, std::min(name.find_first_of(".@"), name.size()));
}

void add_once(std::vector<std::string>& list, std::string item) {
    // Empty items, which language_tag returns for non-languages, are dropped: ["C", "de_DE"] keeps
    // only the tag of "de_DE".
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

std::string language_tag(std::string_view locale_name) {
    const std::string_view name = plain_name(locale_name);
    // The language is everything before the first underscore, or the whole name.
    const std::string_view language = name.substr(0, std::min(name.find('_'), name.size()));
    // Two or three letters: "C" and "POSIX" are not languages.
    if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), is_alpha))
        return {};
    std::string tag;
    for (char c : language) tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A name without a region is done: "FR" gives "fr".
    if (language.size() == name.size()) return tag;
    // "de_" leaves an empty region and "sr_RS_x" a region holding '_', and both give no tag.
    const std::string_view region = name.substr(language.size() + 1);
    if (region.empty() || region.size() > 8 || !std::all_of(region.begin(), region.end(), is_alnum)) return {};
    tag += '-';
    // "pt_br" becomes "pt-BR", and a numeric region such as "419" stays as it is.
    for (char c : region) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return tag;
}

std::vector<std::string> page_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> out;
    // ["de_DE.UTF-8", "de_DE", "de"] gives ["de-DE", "de"], because the first two share a tag.
    for (const std::string& name : locale_names) add_once(out, language_tag(name));
    if (out.empty()) out.emplace_back(kFallbackLanguageTag);
    return out;
}

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> out;
    for (const std::string& name : locale_names) {
        // The dictionaries go by the name itself: "de_DE", not "de-DE".
        if (name.find_first_of(".@") != std::string::npos || language_tag(name).empty()) continue;
        // Names with a codeset or modifier are skipped, not stripped: ["de_DE.UTF-8", "de"] gives
        // ["de"].
        add_once(out, name);
    }
    // This fallback uses the dictionary form with an underscore, unlike kFallbackLanguageTag.
    if (out.empty()) out.emplace_back("en_US");
    return out;
}

}  // namespace olvary
