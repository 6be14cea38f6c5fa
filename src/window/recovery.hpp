// Keeping the window's page alive: when the web content process ends, when
// the web app cannot be reached, and what the window shows meanwhile.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace olvary::window {

using Clock = std::chrono::steady_clock;

// Waits between automatic retries of a page that failed to load: 1 s, then
// doubling, never more than 60 s. A successful load starts over.
class RetrySchedule {
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{60000};

    // The wait before the next attempt; each call moves one step on.
    std::chrono::milliseconds next();
    void reset() { step_ = 0; }

private:
    unsigned step_ = 0;
};

// Counts ends of the web content process. Up to two within a minute are
// recovered by reloading; the third one within a minute stops the reloading.
class CrashLimit {
public:
    static constexpr int kLimit = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Records one end at `now`; true when this one reaches the limit.
    bool record(Clock::time_point now);
    void reset() { ends_.clear(); }

private:
    std::deque<Clock::time_point> ends_;
};

// Why the window shows the program's own page instead of the web app.
enum class LoadFailure {
    Unreachable,   // connection refused, reset, no route
    HostNotFound,  // the name did not resolve
    Insecure,      // TLS handshake or certificate failure
    ServerError,   // HTTP 5xx on the first page
    TimedOut,      // no answer in time
    Crashed,       // the page's process kept ending
    RedirectLoop,  // the address kept redirecting and the engine gave up
};

// The engine follows at most this many redirects of one load; a load that
// failed after as many ended in a redirect loop.
inline constexpr unsigned kRedirectLimit = 20;

// The one sentence that tells what happened, naming `address`.
std::string failure_sentence(LoadFailure failure, std::string_view address, int http_status = 0);

// The whole error page: product name, the sentence, and a "Try again" button
// that only navigates to `retry_address` (an http or https address; anything
// else makes the button go nowhere). The page needs no native help at all,
// follows the light or dark preference and holds no text of the engine's.
std::string error_page_html(LoadFailure failure, std::string_view address, std::string_view retry_address,
                            int http_status = 0);

// Whether `address` is an http or https address (any case) free of control
// characters: the only kind the error page retries or the recovery follows.
bool is_http_address(std::string_view address);

// Text made safe for an HTML text node or a double- or single-quoted attribute.
std::string html_escape(std::string_view text);

}  // namespace olvary::window
