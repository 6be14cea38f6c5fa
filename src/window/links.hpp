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
#include <deque>
#include <optional>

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
};

enum class EarlyDecision {
    Allow,   // loads wherever it is
    Cancel,  // stopped here (and handed to the system when the rules say so)
    Later,   // let through; judged once the main frame can be told apart (its
             // response, or its failure to show an address of another scheme)
};

// The navigation rule applied when any frame may be navigating. Only a
// navigation the user started in the main window's page (an http(s) or file
// address, after input that went to the page itself) is judged now, so that a
// foreign link clicked in the page never reaches the foreign server; it takes
// that input event's launch. Everything else waits until it is known to be
// the main frame's. An address of another scheme than http(s), file, about,
// data or blob goes to the system now when a user gesture brought it, at most
// once per input event; without one, nothing is launched unless the main
// frame itself fails to show it.
EarlyDecision decide_navigation_early(const url::Url& web_app, const NavigationRequest& request,
                                      GestureBudget& gestures, const OpenInBrowser& open);

// Hand-overs that no input event pays for (the main frame's own script
// navigations, judged late): at most one a second, so that a frame allowed to
// navigate the top-level page cannot flood the system with launches.
class LaunchPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{1000};
    bool allow(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_;
};

// The new-window rule with the frames taken into account. A window-opening
// call that a frame of the web application's origin announces through the
// host script opens its address, gesture or not; any other request for a new
// window (a foreign frame's window.open, a target=_blank link in a frame)
// needs a user gesture and gets at most one launch per input event. The
// engine's request and the announcement of the same call may come in either
// order: whichever comes second does nothing.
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
