/*
 * Decides page command calls from grants added at run time and permission manifests fixed at
 * construction. add_grant checks a grant under the mutex before storing it: its identifier must be
 * new, every permission it names must be known and every remote pattern must parse. decide takes
 * the same mutex and keeps each grant that names the calling window and applies to the page,
 * either through the local origin or through a matching remote pattern. It then looks up each
 * named permission, and a command passes only when some applicable permission allows it and none
 * denies it.
 */
#include "app/acl.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace olvary {

namespace {

// Only '*' is special. Example: pattern "/a*c" against "/abbc" matches "/a", records the star with
// mark at "b", fails "b" against "c" twice, so the star absorbs both b's, then matches "c" and
// ends with p at the pattern's end.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative '*' matcher with backtracking to the last star.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            // After a mismatch the last star absorbs one more text character and matching resumes
            // just after that star.
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match nothing, so "/a*" matches "/a". An empty pattern matches only an empty
    // path.
    return p == pattern.size();
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Both texts must parse and have the same origin. Only then are the paths compared by glob_match.
bool url_pattern_matches(const std::string& pattern, const std::string& page_url) {
    auto pat = url::parse(pattern);
    auto page = url::parse(page_url);
    if (!pat || !page) return false;
    if (!url::same_origin(*pat, *page)) return false;
    // Opaque origins (data:, about:) never match a pattern.
    if (!page->host) return false;
    return glob_match(pat->pathname(), page->pathname());
}

PermissionAuthority::PermissionAuthority(std::vector<Manifest> manifests) : manifests_(std::move(manifests)) {}

// Splits at the last colon: "core:window:allow-show" looks for "allow-show" in manifest
// "core:window", while "allow-notify" looks in the manifest named "". The result points into
// manifests_, which only the constructor sets.
const Permission* PermissionAuthority::find_permission(const std::string& name) const {
    std::string manifest;
    std::string id = name;
    if (auto colon = name.rfind(':'); colon != std::string::npos) {
        manifest = name.substr(0, colon);
        id = name.substr(colon + 1);
    }
    for (const Manifest& m : manifests_) {
        if (m.name != manifest) continue;
        for (const Permission& p : m.permissions)
            if (p.identifier == id) return &p;
    }
    return nullptr;
}

// The checks run in this order and any failure leaves grants_ unchanged. Patterns are only checked
// to parse here, not to be usable as matchers.
Status PermissionAuthority::add_grant(Grant grant) {
    std::lock_guard lock(mutex_);
    for (const Grant& g : grants_)
        if (g.identifier == grant.identifier)
            return std::unexpected("permission set " + grant.identifier + " is already granted");
    for (const std::string& p : grant.permissions)
        if (!find_permission(p)) return std::unexpected("unknown permission " + p + " in " + grant.identifier);
    for (const std::string& p : grant.remote_patterns)
        if (!url::parse(p)) return std::unexpected("invalid URL pattern " + p + " in " + grant.identifier);
    grants_.push_back(std::move(grant));
    return {};
}

Status PermissionAuthority::decide(const std::string& command, const std::string& window_label,
                                   const std::string& page_url) const {
    std::lock_guard lock(mutex_);
    bool allowed = false;
    bool denied = false;
    bool local_page = false;
    // A page URL that fails to parse is never local. It also matches no remote pattern, since
    // url_pattern_matches refuses it too.
    if (auto page = url::parse(page_url); page) {
        auto local = url::parse(kLocalOrigin);
        local_page = local && page->host && url::same_origin(*page, *local);
    }
    for (const Grant& g : grants_) {
        // The label must appear exactly, so a grant with no windows applies to no call.
        if (!contains(g.windows, window_label)) continue;
        bool applies = (g.local && local_page);
        for (const std::string& pattern : g.remote_patterns)
            applies = applies || url_pattern_matches(pattern, page_url);
        if (!applies) continue;
        for (const std::string& name : g.permissions) {
            const Permission* p = find_permission(name);
            // add_grant already refuses unknown names, so this only skips what it would have
            // refused.
            if (!p) continue;
            allowed = allowed || contains(p->allow, command);
            denied = denied || contains(p->deny, command);
        }
    }
    // Deny wins over allow: if one applicable grant gives allow-notify and another deny-notify,
    // notify is refused. No applicable grant also means refusal.
    if (allowed && !denied) return {};
    return std::unexpected("Command " + command + " not allowed by ACL");
}

}  // namespace olvary
