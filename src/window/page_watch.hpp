// Is the window's page still there for the user? Whether its web process
// still answers (and when to give up on it), and which scripts must wait
// until a page has loaded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace olvary::window {

// Watches a web process that may stop answering (a script that never ends
// blocks the page and every frame sharing its process). The platform reports
// what it sees: the engine's own responsiveness flag, and the answers to
// small probes it sends to the page every kProbeEvery; the watch says when the
// process should be ended so that the page can be loaded afresh.
class PageWatch {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // How often the platform probes the page.
    static constexpr std::chrono::seconds kProbeEvery{3};
    // A page silent this long is given up on by itself.
    static constexpr std::chrono::seconds kGiveUpAfter{10};
    // When the user asks something of the page (reload, a deep link,
    // quick-add), a page already silent this long is given up on at once, and
    // otherwise one that stays silent this long after the request. A page
    // that answers at all does so in milliseconds; one that is being replaced
    // anyway loses little when its process goes.
    static constexpr std::chrono::milliseconds kUserPatience{1500};

    enum class Action { None, EndProcess };

    // A page of the current process committed: from now on silence counts.
    void page_committed();
    // The process ended (by itself or on our request): nothing is owed any more.
    void process_ended();
    // The page waits for the user (an alert or confirm dialog): its silence
    // means nothing until it answers again.
    void waiting_for_user();

    // A probe was sent at `now`; returns its number for the answer.
    unsigned probe_sent(TimePoint now);
    // The page answered the probe with this number (and so every earlier one).
    void probe_answered(unsigned probe);
    // The engine's own flag changed.
    void engine_responsive(bool responsive, TimePoint now);

    // The user asked something of the page at `now`. EndProcess: do it before
    // carrying out the request. After None the platform sends a probe at once.
    Action user_request(TimePoint now);
    // The platform's timer, set for next_check().
    Action on_timer(TimePoint now);
    // When on_timer has something to decide; nothing while no silence counts.
    std::optional<TimePoint> next_check() const;

    bool watching() const { return committed_; }
    // A user's request is waiting for the page to answer.
    bool user_waiting() const { return user_waiting_since_.has_value(); }

private:
    std::optional<TimePoint> silent_since() const;

    bool committed_ = false;
    bool paused_ = false;
    unsigned next_probe_ = 0;
    unsigned answered_ = 0;  // probes up to this number are answered
    std::vector<std::pair<unsigned, TimePoint>> outstanding_;
    std::optional<TimePoint> engine_silent_since_;
    std::optional<TimePoint> user_waiting_since_;
};

// Scripts for a page (quick-add's hook) that ask for it before any page has
// loaded, or while its process is being replaced, wait for the next page's
// load instead of running in a document that is about to go.
class ScriptsAfterLoad {
public:
    // The script to run now, or nothing when it is kept for the load. The
    // same script asked for twice meanwhile is kept once.
    std::optional<std::string> ask(const std::string& script);
    // A page finished loading: the kept scripts, in the order asked, each once.
    std::vector<std::string> page_loaded();
    // The page went with its process: new scripts wait for the next load.
    void page_lost() { ready_ = false; }
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
    std::vector<std::string> kept_;
};

}  // namespace olvary::window
