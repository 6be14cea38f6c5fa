/*
 * Decides, for each navigation and new-window request of the main window, whether the address
 * loads in place, is stopped, is handed to the system through the OpenInBrowser callback, or waits
 * for a later verdict. decide_navigation is the late rule, and it also performs the hand-over in
 * decide_navigation_early's http(s) case. classify_address sorts schemes for both the early rule
 * and HandoverGate::judge. A shared GestureBudget lets each input event pay for at most one
 * launch, and LaunchPace limits the launches no input paid for. NewWindowRule pairs the engine's
 * window request with the host script's announcement of the same call, which read_open_call
 * parses.
 */
#include "window/links.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace olvary::window {

NavigationDecision decide_navigation(const url::Url& web_app, const std::string& target, const OpenInBrowser& open) {
    auto parsed = url::parse(target);
    // An address the parser refuses is nothing a browser could open either.
    if (!parsed) return NavigationDecision::Cancel;
    if (url::same_origin(*parsed, web_app)) return NavigationDecision::Allow;
    if (parsed->scheme == "about" || parsed->scheme == "data") return NavigationDecision::Allow;
    // With no callback set, a foreign address is just cancelled and nothing is launched.
    if (open) open(target);
    return NavigationDecision::Cancel;
}

void refuse_new_window(const std::string& requested, const OpenInBrowser& open) {
    // An empty request, or no callback, opens nothing.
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
    // blob: is neither allowed nor stopped here; the later rule decides once the frame is known.
    if (scheme == "blob") return EarlyDecision::Later;
    switch (classify_address(request.target)) {
        case AddressKind::Local:
            // Never loads and never launches; a click on it is reported (and
            // refused) where addresses are handed over, without using up the
            // input event.
            if (request.user_gesture && open) open(request.target);
            return EarlyDecision::Cancel;
        case AddressKind::Web:
            // The || chain short-circuits, so gestures.take() runs only for a gesture that did not
            // go to a sub-frame. A sub-frame click therefore leaves the input event unspent, and
            // the click falls to the later rule.
            if (!request.user_gesture || request.input_in_sub_frame || !gestures.take()) return EarlyDecision::Later;
            // The result is ignored on purpose: by now the target is neither same-origin nor
            // about:/data:, so decide_navigation always hands it to open and cancels.
            decide_navigation(web_app, request.target, open);
            return EarlyDecision::Cancel;
        case AddressKind::Mail:
            break;
        default:
            // Another program's scheme: only for input in the web app's page.
            if (!request.input_in_app_page) return EarlyDecision::Later;
            break;
    }
    // One input event pays for one launch. For example, two mailto: navigations after one click:
    // the first takes the budget and opens, and the second finds spent_ == inputs_ and goes Later.
    if (request.user_gesture && gestures.take()) {
        if (open) open(request.target);
        return EarlyDecision::Cancel;
    }
    return EarlyDecision::Later;
}

// Credit is kept as time, capped at interval_ * burst_, and each launch costs one interval. With
// the defaults, full is 3000 ms. Three immediate calls leave 0 ms, so a fourth is refused. 500 ms
// later the credit is 500 ms, still refused; at 1000 ms one more launch is allowed.
bool LaunchPace::allow(Clock::time_point now) {
    const Clock::duration full = interval_ * burst_;
    // The first call starts full, so the default-constructed refilled_ never earns credit.
    if (!started_) {
        started_ = true;
        credit_ = full;
    } else if (now > refilled_) {
        credit_ = std::min(full, credit_ + (now - refilled_));
    }
    // The max keeps refilled_ from moving back when an older now is passed, so the same stretch of
    // time is not credited twice.
    refilled_ = std::max(refilled_, now);
    if (credit_ < interval_) return false;
    credit_ -= interval_;
    return true;
}

namespace {

// Schemes that name files and folders: this machine's, or those of a share
// that the file manager mounts and opens the same way.
constexpr std::string_view kLocalSchemes[] = {
    "file",  "admin", "afc",          "afp",     "archive", "burn",    "cdda",  "computer", "dav",
    "davs",  "dns-sd", "ftp",         "ftps",    "google-drive", "gphoto2", "localtest", "mtp", "network",
    "nfs",   "recent", "resource",    "sftp",    "smb",     "ssh",     "trash",
};

}  // namespace

// Schemes are compared as exact text in this order: the in-place schemes are caught before the
// local list, and anything unmatched is Other.
AddressKind classify_address(std::string_view address) {
    auto parsed = url::parse(std::string(address));
    if (!parsed) return AddressKind::Invalid;
    const std::string& scheme = parsed->scheme;
    if (scheme == "http" || scheme == "https") return AddressKind::Web;
    if (scheme == "mailto") return AddressKind::Mail;
    if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript")
        return AddressKind::InPlace;
    for (std::string_view local : kLocalSchemes)
        if (scheme == local) return AddressKind::Local;
    return AddressKind::Other;
}

HandoverAnswer HandoverGate::judge(const Handover& handover, const SchemeChoice& remembered,
                                   LaunchPace::Clock::time_point now) {
    // The answer starts as Refuse with no reason. The scheme is filled in whenever the address
    // parses, refusals included.
    HandoverAnswer answer;
    auto parsed = url::parse(handover.url);
    if (parsed) answer.scheme = parsed->scheme;
    switch (classify_address(handover.url)) {
        case AddressKind::Invalid:
            answer.reason = "not a valid address";
            return answer;
        case AddressKind::InPlace:
            answer.reason = "not an address for another program";
            return answer;
        case AddressKind::Local:
            answer.reason = "pages may not open local files or folders";
            return answer;
        case AddressKind::Web:
        case AddressKind::Mail:
            // A hand-over paid for by input skips the pace and leaves its credit untouched; only
            // unpaid ones draw from unpaid_.
            if (handover.by_input || unpaid_.allow(now)) {
                answer.verdict = HandoverVerdict::Open;
                return answer;
            }
            answer.reason = "too many without a click or key press";
            return answer;
        case AddressKind::Other:
            break;
    }
    // Only Other reaches this point; it needs both input and that input landing in the web app's
    // own page.
    if (!handover.by_input || !handover.in_app_page) {
        answer.reason = answer.scheme + ": links open only on a click or key press in the web app's own page";
        return answer;
    }
    // A missing callback counts as never asked, so the verdict becomes Ask.
    std::optional<bool> choice = remembered ? remembered(answer.scheme) : std::nullopt;
    if (!choice) {
        answer.verdict = HandoverVerdict::Ask;
    } else if (*choice) {
        answer.verdict = HandoverVerdict::Open;
    } else {
        answer.reason = answer.scheme + ": links are always refused (settings.json)";
    }
    return answer;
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
    // If the engine's request came first, the announcement opens only when the engine did not. So
    // one call launches once: a gesture-paid engine open makes this return false.
    if (auto engine_opened = take_counterpart(url, true, now)) return !*engine_opened;
    // Announced first: it opens now and is recorded as opened, for the engine's request to find.
    recent_.push_back({url, now, true, true});
    return true;
}

bool NewWindowRule::requested(const std::string& url, bool user_gesture, GestureBudget& gestures,
                              Clock::time_point now) {
    // Any counterpart, whatever its outcome, stops the request, because the optional converts to
    // bool by whether it holds a value.
    if (url.empty() || take_counterpart(url, false, now)) return false;
    // The budget is spent only when the engine reports a gesture.
    bool open = user_gesture && gestures.take();
    recent_.push_back({url, now, false, open});
    return open;
}

std::optional<OpenCall> read_open_call(std::string_view announcement, std::string_view web_app_origin) {
    // The size is checked before parsing, so overlong text is never parsed. Parsing without
    // exceptions yields a non-object on bad JSON, which the next line rejects.
    if (announcement.size() > kMaxAnnouncement) return std::nullopt;
    auto call = nlohmann::json::parse(announcement, nullptr, false);
    if (!call.is_object()) return std::nullopt;
    auto text = [&](const char* name) -> const std::string* {
        auto it = call.find(name);
        // The pointer refers into call, so the address is copied into OpenCall before call goes
        // out of scope.
        return it != call.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    auto flag = [&](const char* name) {
        auto it = call.find(name);
        // A missing or non-boolean field counts as false.
        return it != call.end() && it->is_boolean() && it->get<bool>();
    };
    const std::string* address = text("url");
    const std::string* origin = text("origin");
    if (!address || !origin || *origin != web_app_origin) return std::nullopt;
    const bool by_input = flag("input");
    // "top" counts only together with input: {"input":false,"top":true} gives in_app_page false.
    return OpenCall{*address, by_input, by_input && flag("top")};
}

}  // namespace olvary::window
