// The permission authority: decides every page command call from the command
// name, the calling window's label and the calling page's URL.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/config.hpp"

namespace olvary {

// Pages on this origin are the program's own local pages. No window loads
// it and no handler serves it; it only exists for the permission model.
inline constexpr std::string_view kLocalOrigin = "olvary-local://localhost";

struct Grant {
    std::string identifier;
    std::vector<std::string> windows;          // window labels
    bool local = false;                        // applies to the local pages
    std::vector<std::string> remote_patterns;  // URL text, "*" in the path matches anything
    std::vector<std::string> permissions;      // "allow-notify" or "manifest:permission"
};

class PermissionAuthority {
public:
    explicit PermissionAuthority(std::vector<Manifest> manifests);

    // Grants whose permissions name nothing known, or a second grant with the
    // same identifier, are refused.
    Status add_grant(Grant grant);

    // Success, or the refusal text for the page.
    Status decide(const std::string& command, const std::string& window_label, const std::string& page_url) const;

private:
    const Permission* find_permission(const std::string& name) const;

    mutable std::mutex mutex_;
    std::vector<Manifest> manifests_;
    std::vector<Grant> grants_;
};

// Whether page_url is matched by pattern (same origin; the pattern's path
// with "*" as a wildcard).
bool url_pattern_matches(const std::string& pattern, const std::string& page_url);

}  // namespace olvary
