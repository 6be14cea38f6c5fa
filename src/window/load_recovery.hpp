// The rules that keep the window's page loaded: which failures show the
// program's own page, when that page retries, what an ended page process
// brings, and which events belong to an older load. The platform hands it
// the engine's events and acts on its answers; timers stay with the
// platform, the machine only says when to start or stop them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "window/recovery.hpp"

namespace olvary::window {

// What the engine said about a failed load, sorted by what it means here.
enum class EngineError {
    Policy,           // refused on purpose (by us or a policy handler)
    HandedOver,       // turned into a download or given to a plugin
    Cancelled,        // stopped: by the user, a newer load, or our timeout
    NameNotResolved,  // the host name did not resolve
    Tls,              // the handshake or certificate failed
    TimedOut,         // the network layer gave up waiting
    Other,            // refused, reset, no route, ...
    Unknown,          // the engine gave no error: left to it
};

class LoadRecovery {
public:
    // The program's own page, to be shown at `address` (so that the back
    // list and a reload stay with what was asked for). `retry_after` is set
    // when the page retries by itself after that wait.
    struct ErrorPage {
        LoadFailure failure;
        std::string address;
        int http_status = 0;
        std::optional<std::chrono::milliseconds> retry_after;
    };

    // A failure counted when nothing newer was asked for meanwhile; the
    // platform hands it back through `failure_settled` once every other
    // handler of the failure has run (a navigation they start included).
    struct PendingFailure {
        unsigned generation;
        unsigned sequence;
        LoadFailure failure;
        std::string address;
        int http_status;
    };

    // What the platform does when the page's process has ended.
    struct AfterProcessEnd {
        enum class Kind { Nothing, Reload, ShowError } kind = Kind::Nothing;
        std::string address;           // for Reload
        std::optional<ErrorPage> page;  // for ShowError
    };

    // The program asked the view to load something: a failure of what went
    // before no longer counts, and the pending retry is dropped.
    void load_requested();

    // A main-frame load started; true when it is one of the web app's own
    // and the load timeout is to be armed.
    bool load_started();
    void redirected() { ++redirects_; }
    // The current load committed; true when the web app's page is back and
    // the pending retry is to be dropped.
    bool committed();
    // The load timeout ran out; the platform stops the load, whose
    // cancellation then counts as a timeout.
    void load_timed_out() { timed_out_ = true; }
    void tls_failed(std::string_view address) { tls_failed_address_ = address; }

    // A main-frame response: true when it is refused so that its failure
    // shows the program's page (a 5xx before the web app was established).
    bool refuse_response(int http_status, std::string_view address, bool main_frame);

    // A load failed. `handled` is true when the engine's own error text is
    // to be replaced; `pending` is then the failure to settle later.
    struct FailedAnswer {
        bool handled = false;
        std::optional<PendingFailure> pending;
    };
    FailedAnswer load_failed(std::string_view address, EngineError error);
    std::optional<ErrorPage> failure_settled(const PendingFailure& failure);

    // The retry timer fired, the network came back, or the window was shown
    // or focused: the address to load now, if any. `view_loading` is whether
    // the view is in the middle of a load.
    std::optional<std::string> retry(bool view_loading) const;

    // The page's process is about to be ended on purpose; `load_follows`
    // when a load the user asked for comes right after and brings a new one.
    void ending_process(bool load_follows) { load_follows_ = load_follows; }
    // It ended. `current` is the view's address, `first_page` the web app's
    // start page, used when nothing better is known.
    AfterProcessEnd process_ended(std::string_view current, std::string_view first_page, Clock::time_point now);

    bool error_shown() const { return error_shown_; }

private:
    ErrorPage show(LoadFailure failure, std::string address, int http_status);
    LoadFailure classify(std::string_view address, EngineError error) const;

    RetrySchedule schedule_;
    CrashLimit crashes_;
    // Bumped by every load the program asks for: a failure settled later is
    // dropped when a newer load was asked for since.
    unsigned generation_ = 0;
    unsigned load_generation_ = 0;  // the generation the current load started in
    unsigned failures_ = 0;         // only the latest pending failure counts
    bool error_shown_ = false;      // the error page is up or on its way
    bool error_retries_ = false;    // ... and retries by itself
    bool error_loading_ = false;    // our own page's load was asked for ...
    bool error_started_ = false;    // ... and has started: events before that are the old load's
    bool established_ = false;      // a page of the web app loaded since the last failure
    bool timed_out_ = false;
    bool load_follows_ = false;
    unsigned redirects_ = 0;  // of the current main-frame load
    std::string tls_failed_address_;
    std::string server_error_address_;  // a 5xx answer that was refused
    int server_error_status_ = 0;
    std::string target_;  // what the error page retries
};

}  // namespace olvary::window
