// The navigation rule and the new-window rule of the main window: addresses
// outside the web application, and every new window, go to the user's browser.
#pragma once

#include <functional>
#include <string>

#include "url/url.hpp"

namespace olvary::window {

// Hands a URL text to the system's default handler; failures are its own.
using OpenInBrowser = std::function<void(const std::string& url)>;

enum class NavigationDecision { Allow, Cancel };

// Same origin as the web-app address, or an about: or data: address, loads in
// the window; anything else opens in the browser and the page stays.
NavigationDecision decide_navigation(const url::Url& web_app, const std::string& target, const OpenInBrowser& open);

// Every request for a new window opens its address in the browser; no window
// is ever created, so the answer is always a refusal.
void refuse_new_window(const std::string& requested, const OpenInBrowser& open);

}  // namespace olvary::window

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

namespace olvary::window {

// Counts the user's input events (button and key presses in the window) and
// lets each one pay for at most one hand-over to the system.
class GestureBudget {
public:
    void note_input() { ++inputs_; }
    // True once per input event noted since the last successful take.
    bool take() {
        if (spent_ == inputs_) return false;
        spent_ = inputs_;
        return true;
    }

private:
    unsigned long long inputs_ = 0;
    unsigned long long spent_ = 0;
};

// What the engine reports about a navigation before it starts. It does not
// say which frame the navigation is for.
struct NavigationRequest {
    std::string target;
    bool user_gesture = false;
    // The latest user input went to a sub-frame, as that frame's host script
    // reported: a navigation it starts is most likely that frame's own.
    bool input_in_sub_frame = false;
    // The latest user input went to the top-level page, and that page is on
    // the web app's origin (not a data: or about: page shown in the window).
    bool input_in_app_page = false;
};

enum class EarlyDecision {
    Allow,   // loads wherever it is
    Cancel,  // stopped here (and handed to the system when the rules say so)
    Later,   // let through; judged once the main frame can be told apart (its
             // response, or its failure to show an address of another scheme)
};

// The navigation rule applied when any frame may be navigating. Only a
// navigation the user started in the main window's page (an http(s) address,
// after input that went to the page itself) is judged now, so that a foreign
// link clicked in the page never reaches the foreign server; it takes that
// input event's launch. Everything else waits until it is known to be the
// main frame's. A local address (see classify_address) is stopped here and
// never loads; with a gesture it is handed on, to be refused where it is
// reported. A mailto: address goes on on a user gesture from any frame, an
// address of another scheme only on a gesture in the web app's own page; each
// at most once per input event. Without one, nothing is launched unless the
// main frame itself fails to show it.
EarlyDecision decide_navigation_early(const url::Url& web_app, const NavigationRequest& request,
                                      GestureBudget& gestures, const OpenInBrowser& open);

// Hand-overs that no input event pays for (the main frame's own script
// navigations, window-opening calls without a gesture): a burst of kBurst,
// then one per kInterval, so that no page can flood the system with launches.
class LaunchPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurst = 3;
    static constexpr std::chrono::milliseconds kInterval{1000};
    LaunchPace() = default;
    LaunchPace(int burst, std::chrono::milliseconds interval) : burst_(burst), interval_(interval) {}
    bool allow(Clock::time_point now);

private:
    int burst_ = kBurst;
    std::chrono::milliseconds interval_ = kInterval;
    // Time earned towards launches, one interval each, up to the burst.
    bool started_ = false;
    Clock::duration credit_{};
    Clock::time_point refilled_{};
};

// What an address is to the hand-over rules.
enum class AddressKind {
    Web,      // http, https
    Mail,     // mailto
    InPlace,  // about, data, blob, javascript: shown (or run) in the page, never handed over
    Local,    // a file or folder of this machine, or a place the file manager opens
    Other,    // any other scheme: the program registered for it
    Invalid,  // the parser refuses it
};
AddressKind classify_address(std::string_view address);

// The user's remembered answer for a scheme: nothing when not asked yet.
using SchemeChoice = std::function<std::optional<bool>(const std::string& scheme)>;

struct Handover {
    std::string url;
    bool by_input = false;     // a user's click or key press paid for it
    bool in_app_page = false;  // that input went to the web app's own top-level page
};

enum class HandoverVerdict { Open, Ask, Refuse };

struct HandoverAnswer {
    HandoverVerdict verdict = HandoverVerdict::Refuse;
    std::string scheme;  // lower case, for the question and the remembered answer
    std::string reason;  // why it was refused
};

// The last word before an address reaches the system. A local address never
// does. http(s) and mailto: go, at the pace above when no input paid for
// them. Any other scheme goes only on input in the web app's own page, once
// the user agreed to that scheme (Ask: the question is still to be put).
class HandoverGate {
public:
    HandoverAnswer judge(const Handover& handover, const SchemeChoice& remembered, LaunchPace::Clock::time_point now);

private:
    LaunchPace unpaid_;
};

// The new-window rule with the frames taken into account. A window-opening
// call that a frame of the web application's origin announces through the
// host script opens its address, gesture or not; any other request for a new
// window (a foreign frame's window.open, a target=_blank link in a frame)
// needs a user gesture and gets at most one launch per input event. The
// engine's request and the announcement of the same call may come in either
// order: whichever comes second does nothing.
// A frame's window-opening call as the host script of that frame announces
// it: a JSON object with the address ("url"), the frame's origin, whether
// input started it ("input") and whether it is the top-level frame ("top").
// Only a call of the web app's own origin counts; one of another origin, and
// malformed or overlong text, is nothing.
struct OpenCall {
    std::string address;
    bool by_input = false;
    bool in_app_page = false;  // started by input in the web app's top-level page
};
inline constexpr std::size_t kMaxAnnouncement = 64 * 1024;
std::optional<OpenCall> read_open_call(std::string_view announcement, std::string_view web_app_origin);

class NewWindowRule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPairing{2000};

    // Announcement by a frame of the web app's origin; true: open it now.
    bool announced(const std::string& url, Clock::time_point now);
    // The engine asks for a new window; true: open it now.
    bool requested(const std::string& url, bool user_gesture, GestureBudget& gestures, Clock::time_point now);

private:
    struct Entry {
        std::string url;
        Clock::time_point when;
        bool announced;
        bool opened;
    };
    // Removes the other side's entry for url; gives whether that side opened it.
    std::optional<bool> take_counterpart(const std::string& url, bool announced, Clock::time_point now);
    std::deque<Entry> recent_;
};

}  // namespace olvary::window
