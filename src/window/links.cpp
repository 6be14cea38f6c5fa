#include "window/links.hpp"

namespace olvary::window {

NavigationDecision decide_navigation(const url::Url& web_app, const std::string& target, const OpenInBrowser& open) {
    auto parsed = url::parse(target);
    // An address the parser refuses is nothing a browser could open either.
    if (!parsed) return NavigationDecision::Cancel;
    if (url::same_origin(*parsed, web_app)) return NavigationDecision::Allow;
    if (parsed->scheme == "about" || parsed->scheme == "data") return NavigationDecision::Allow;
    if (open) open(target);
    return NavigationDecision::Cancel;
}

void refuse_new_window(const std::string& requested, const OpenInBrowser& open) {
    if (!requested.empty() && open) open(requested);
}

}  // namespace olvary::window
