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

namespace olvary::window {

EarlyDecision decide_navigation_early(const url::Url& web_app, const NavigationRequest& request,
                                      GestureBudget& gestures, const OpenInBrowser& open) {
    auto parsed = url::parse(request.target);
    if (!parsed) return EarlyDecision::Cancel;
    if (url::same_origin(*parsed, web_app)) return EarlyDecision::Allow;
    const std::string& scheme = parsed->scheme;
    if (scheme == "about" || scheme == "data") return EarlyDecision::Allow;
    if (scheme == "blob") return EarlyDecision::Later;
    // A local file is never handed to the system from a frame that might not
    // be the web app's own page: like http(s), it is judged now only for a
    // click in the page itself.
    if (scheme == "http" || scheme == "https" || scheme == "file") {
        if (!request.user_gesture || request.input_in_sub_frame || !gestures.take()) return EarlyDecision::Later;
        decide_navigation(web_app, request.target, open);
        return EarlyDecision::Cancel;
    }
    if (request.user_gesture && gestures.take()) {
        if (open) open(request.target);
        return EarlyDecision::Cancel;
    }
    return EarlyDecision::Later;
}

bool LaunchPace::allow(Clock::time_point now) {
    if (last_ && now - *last_ < kInterval) return false;
    last_ = now;
    return true;
}

std::optional<bool> NewWindowRule::take_counterpart(const std::string& url, bool announced, Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front().when > kPairing) recent_.pop_front();
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (it->url == url && it->announced != announced) {
            bool opened = it->opened;
            recent_.erase(it);
            return opened;
        }
    }
    return std::nullopt;
}

bool NewWindowRule::announced(const std::string& url, Clock::time_point now) {
    if (url.empty()) return false;
    if (auto engine_opened = take_counterpart(url, true, now)) return !*engine_opened;
    recent_.push_back({url, now, true, true});
    return true;
}

bool NewWindowRule::requested(const std::string& url, bool user_gesture, GestureBudget& gestures,
                              Clock::time_point now) {
    if (url.empty() || take_counterpart(url, false, now)) return false;
    bool open = user_gesture && gestures.take();
    recent_.push_back({url, now, false, open});
    return open;
}

}  // namespace olvary::window
