/*
 * Tracks whether a committed page's web process still answers and when it should be ended, and
 * holds page scripts until a load. PageWatch dates the page's silence from the earlier of two
 * signals: the engine's unresponsive flag, or the oldest probe still unanswered. next_check and
 * user_request compare that time with kGiveUpAfter and kUserPatience. Nothing counts before
 * page_committed or while paused_ is set for a dialog, and process_ended clears everything.
 * ScriptsAfterLoad queues scripts until page_loaded and runs them directly after that.
 */
#include "window/page_watch.hpp"

#include <algorithm>

namespace olvary::window {

void PageWatch::page_committed() {
    // A second commit in the same process keeps the tracking that is already running.
    if (committed_) return;
    committed_ = true;
    paused_ = false;
}

void PageWatch::process_ended() {
    committed_ = false;
    paused_ = false;
    // Marks every probe sent so far as answered, so a late answer from the old process fails the
    // `probe <= answered_` test. Probe numbers keep rising across processes.
    answered_ = next_probe_;
    outstanding_.clear();
    engine_silent_since_.reset();
    user_waiting_since_.reset();
}

void PageWatch::waiting_for_user() {
    paused_ = true;
    user_waiting_since_.reset();
}

unsigned PageWatch::probe_sent(TimePoint now) {
    ++next_probe_;
    // Before a commit, probes are still numbered but not tracked, so their silence never counts.
    if (committed_) outstanding_.emplace_back(next_probe_, now);
    return next_probe_;
}

void PageWatch::probe_answered(unsigned probe) {
    // Answers of a process that has ended since are stale.
    if (probe <= answered_) return;
    answered_ = probe;
    // One answer settles this probe and every earlier one, because the page answers in order.
    std::erase_if(outstanding_, [probe](const auto& p) { return p.first <= probe; });
    if (paused_) {
        // Back from waiting for the user: the probes it could not answer
        // meanwhile (answered in a moment) and the engine's flag from then
        // say nothing about the page now.
        paused_ = false;
        answered_ = next_probe_;
        outstanding_.clear();
        engine_silent_since_.reset();
    }
    if (!silent_since()) user_waiting_since_.reset();
}

void PageWatch::engine_responsive(bool responsive, TimePoint now) {
    if (!committed_) return;
    if (responsive)
        engine_silent_since_.reset();
    else if (!engine_silent_since_)
        engine_silent_since_ = now;
    if (responsive && !silent_since()) user_waiting_since_.reset();
}

std::optional<PageWatch::TimePoint> PageWatch::silent_since() const {
    std::optional<TimePoint> since = engine_silent_since_;
    if (!outstanding_.empty()) {
        const TimePoint probe = outstanding_.front().second;
        if (!since || probe < *since) since = probe;
    }
    return since;
}

PageWatch::Action PageWatch::user_request(TimePoint now) {
    if (!committed_ || paused_) return Action::None;
    const auto silent = silent_since();
    // An unresponsive flag from the engine ends the process at once. Probe silence alone has to
    // reach 1.5 s first.
    if (engine_silent_since_ || (silent && now - *silent >= kUserPatience)) return Action::EndProcess;
    if (!user_waiting_since_) user_waiting_since_ = now;
    return Action::None;
}

std::optional<PageWatch::TimePoint> PageWatch::next_check() const {
    if (!committed_ || paused_) return std::nullopt;
    const auto silent = silent_since();
    if (!silent) return std::nullopt;
    TimePoint at = *silent + kGiveUpAfter;
    // Example: silent since t=0 and the user asked at t=4 gives min(10, 4+1.5), so 5.5. If the
    // user asked at t=0 but silence began at t=2, it gives 2+1.5, so 3.5.
    if (user_waiting_since_) at = std::min(at, std::max(*silent, *user_waiting_since_) + kUserPatience);
    return at;
}

PageWatch::Action PageWatch::on_timer(TimePoint now) {
    const auto at = next_check();
    // A timer that fires before the computed time, or after the silence has ended, does nothing.
    if (!at || now < *at) return Action::None;
    return Action::EndProcess;
}

std::optional<std::string> ScriptsAfterLoad::ask(const std::string& script) {
    if (ready_) return script;
    // A script identical to one already kept is not kept again.
    if (std::find(kept_.begin(), kept_.end(), script) == kept_.end()) kept_.push_back(script);
    return std::nullopt;
}

std::vector<std::string> ScriptsAfterLoad::page_loaded() {
    ready_ = true;
    std::vector<std::string> due;
    // The swap hands back the kept scripts and leaves kept_ empty for the next wait.
    due.swap(kept_);
    return due;
}

}  // namespace olvary::window
