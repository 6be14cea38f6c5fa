/*
 * Replays scripted events on LoadRecovery and compares what it asks of the platform with an
 * expected list of text lines. run feeds each Step to a fresh machine and writes a line only when
 * a call returns a request: arm the timeout, note the app is back, refuse a response, load an
 * address or show an error page. It holds the pending failures that load_failed returns until an
 * Idle step hands them to failure_settled. The cases trace crash reloads and their limit, error
 * pages with a doubling retry delay, engine error kinds, redirect loops, 5xx refusal, timeouts,
 * ended unresponsive processes and network-back retries.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "window/load_recovery.hpp"

namespace olvary::window {
namespace {

using std::chrono::seconds;

// kApp is every step's default address. kFirst is the start address given to process_ended, which
// loads it when the ended process had shown no page yet, as the about:blank case shows.
constexpr const char* kApp = "https://todo.example/app";
constexpr const char* kFirst = "https://todo.example/app#first";

// One event the engine or the program hands the machine, as the platform
// would: failures are settled only at `Idle`, after every other handler.
enum class Ev { Request, Start, Redirect, Commit, Timeout, Tls, Response, Fail, Idle, Retry, Busy, Ending, End };
// The defaults let a row be written as just {Ev::Start}; error and number matter only for the
// events noted below.
struct Step {
    Ev ev;
    std::string address = kApp;
    EngineError error = EngineError::Other;
    int number = 0;  // the HTTP status of Response; the second of End; Ending: 1 when a load follows
};

// Gives each failure kind its enum name for the expected lines. "?" is reached only by a value
// outside the enum.
std::string name(LoadFailure f) {
    switch (f) {
        case LoadFailure::Unreachable: return "Unreachable";
        case LoadFailure::HostNotFound: return "HostNotFound";
        case LoadFailure::Insecure: return "Insecure";
        case LoadFailure::ServerError: return "ServerError";
        case LoadFailure::TimedOut: return "TimedOut";
        case LoadFailure::Crashed: return "Crashed";
        case LoadFailure::RedirectLoop: return "RedirectLoop";
    }
    return "?";
}

std::string page(const LoadRecovery::ErrorPage& p) {
    std::string out = "page " + name(p.failure) + " " + p.address;
    if (p.http_status) out += " " + std::to_string(p.http_status);
    out += p.retry_after ? " retry " + std::to_string(p.retry_after->count()) : " stays";
    return out;
}

// What the platform would do, step by step; steps that ask nothing of it
// leave no line.
std::vector<std::string> run(const std::vector<Step>& steps) {
    LoadRecovery m;
    // Failures wait here in the order they were reported, as they would for the platform's idle
    // callback, so the machine can drop any that a later event made stale.
    std::deque<LoadRecovery::PendingFailure> idle;
    std::vector<std::string> out;
    // A fixed base time: an End step's number is its second after t0, so the one-minute crash
    // window is controlled exactly.
    const Clock::time_point t0{};
    for (const Step& s : steps) {
        switch (s.ev) {
            case Ev::Request: m.load_requested(); break;
            // A true answer asks the program to arm its load timeout. The error page's own start,
            // as in the back-off case, asks nothing.
            case Ev::Start: if (m.load_started()) out.push_back("arm timeout"); break;
            case Ev::Redirect: m.redirected(); break;
            case Ev::Commit: if (m.committed()) out.push_back("back"); break;
            case Ev::Timeout: m.load_timed_out(); break;
            case Ev::Tls: m.tls_failed(s.address); break;
            case Ev::Response:
                // A true answer means the response is refused. The Policy failure that follows it
                // is then handled and shows ServerError with the status.
                if (m.refuse_response(s.number, s.address, true)) out.push_back("refuse");
                break;
            case Ev::Fail: {
                auto answer = m.load_failed(s.address, s.error);
                // handled tells whether the machine takes the failure or leaves it to the engine.
                out.push_back(answer.handled ? "handled" : "engine's");
                if (answer.pending) idle.push_back(*answer.pending);
                break;
            }
            case Ev::Idle:
                for (; !idle.empty(); idle.pop_front())
                    if (auto p = m.failure_settled(idle.front())) out.push_back(page(*p));
                break;
            case Ev::Retry:
            case Ev::Busy:
                // Retry and Busy both ask for an immediate retry, with Busy passing true. The
                // answer is the address to load, or nothing when no failure is outstanding or
                // another attempt is under way.
                if (auto target = m.retry(s.ev == Ev::Busy)) out.push_back("load " + *target);
                break;
            case Ev::Ending: m.ending_process(s.number == 1); break;
            case Ev::End: {
                // Reload carries the address to load and ShowError carries the page; for any other
                // kind no line is written.
                auto after = m.process_ended(s.address, kFirst, t0 + seconds(s.number));
                using Kind = LoadRecovery::AfterProcessEnd::Kind;
                if (after.kind == Kind::Reload) out.push_back("load " + after.address);
                if (after.kind == Kind::ShowError) out.push_back(page(*after.page));
                break;
            }
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

// A first load that commits, which every loaded_then case expects to appear as "arm timeout" then
// "back".
const Step kLoaded[] = {{Ev::Request}, {Ev::Start}, {Ev::Commit}};

std::vector<Step> loaded_then(std::vector<Step> more) {
    std::vector<Step> steps(std::begin(kLoaded), std::end(kLoaded));
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST(LoadRecovery, EventSequences) {
    const std::string app = kApp;
    // Crash limit trace: the ends at 0 s and 10 s are reloaded, while the third at 20 s, within a
    // minute of the first, shows Crashed with no retry. Ends 61 s apart are always reloaded.
    // Back-off trace: the retry delay doubles with each failure, giving 1000, 2000, 4000 and 8000.
    // It goes back to 1000 once the app commits again. A tls_failed before an Other failure turns
    // that failure into Insecure.
    const std::vector<Case> cases = {
        {"crash: reloaded twice, the third end within a minute shows the page that stays",
         loaded_then({{Ev::End, kApp, {}, 0}, {Ev::Request}, {Ev::Start}, {Ev::Commit},
                      {Ev::End, kApp, {}, 10}, {Ev::Request}, {Ev::Start}, {Ev::Commit},
                      {Ev::End, kApp, {}, 20}, {Ev::Retry}}),
         {"arm timeout", "back", "load " + app, "arm timeout", "back", "load " + app, "arm timeout", "back",
          "page Crashed " + app + " stays"}},
        {"crash: ends a minute apart keep being reloaded",
         loaded_then({{Ev::End, kApp, {}, 0}, {Ev::End, kApp, {}, 61}, {Ev::End, kApp, {}, 122}}),
         {"arm timeout", "back", "load " + app, "load " + app, "load " + app}},
        {"crash before any page: the start page is loaded",
         {{Ev::End, "about:blank", {}, 0}},
         {"load " + std::string(kFirst)}},
        {"load failure: the page retries on the back-off until the app is back",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle},
          {Ev::Start}, {Ev::Commit}, {Ev::Retry},
          {Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle},
          {Ev::Start}, {Ev::Commit},
          {Ev::Request}, {Ev::Start}, {Ev::Commit}, {Ev::Retry},
          {Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle}},
         {"arm timeout", "handled", "page Unreachable " + app + " retry 1000", "load " + app,
          "arm timeout", "handled", "page Unreachable " + app + " retry 2000",
          "arm timeout", "back",
          // after a good page the back-off starts over
          "arm timeout", "handled", "page Unreachable " + app + " retry 1000"}},
        {"load failure: the engine's kinds",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail, kApp, EngineError::NameNotResolved}, {Ev::Idle},
          {Ev::Request}, {Ev::Start}, {Ev::Fail, kApp, EngineError::Tls}, {Ev::Idle},
          {Ev::Request}, {Ev::Start}, {Ev::Fail, kApp, EngineError::TimedOut}, {Ev::Idle},
          {Ev::Request}, {Ev::Start}, {Ev::Tls, kApp}, {Ev::Fail, kApp, EngineError::Other}, {Ev::Idle}},
         {"arm timeout", "handled", "page HostNotFound " + app + " retry 1000",
          "arm timeout", "handled", "page Insecure " + app + " retry 2000",
          "arm timeout", "handled", "page TimedOut " + app + " retry 4000",
          "arm timeout", "handled", "page Insecure " + app + " retry 8000"}},
        {"load failure after as many redirects as the engine follows is a loop",
         [] {
             std::vector<Step> steps{{Ev::Request}, {Ev::Start}};
             // The failure after exactly kRedirectLimit redirects is reported as RedirectLoop
             // instead of the Unreachable that an Other error gives elsewhere.
             for (unsigned i = 0; i < kRedirectLimit; ++i) steps.push_back({Ev::Redirect});
             steps.push_back({Ev::Fail});
             steps.push_back({Ev::Idle});
             return steps;
         }(),
         {"arm timeout", "handled", "page RedirectLoop " + app + " retry 1000"}},
        {"load failure: a newer load asked for before it settles drops it",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Request}, {Ev::Idle}},
         {"arm timeout", "handled"}},
        {"load failure: only the latest of two unsettled failures counts",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail, "https://todo.example/a"}, {Ev::Start},
          {Ev::Fail, "https://todo.example/b"}, {Ev::Idle}},
         {"arm timeout", "handled", "arm timeout", "handled", "page Unreachable https://todo.example/b retry 1000"}},
        {"load failure: the replaced load's end before our page starts changes nothing",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle},
          {Ev::Fail, kApp, EngineError::Cancelled}, {Ev::Commit}, {Ev::Start}, {Ev::Commit}, {Ev::Retry}},
         {"arm timeout", "handled", "page Unreachable " + app + " retry 1000", "engine's", "load " + app}},
        {"downloads, refusals, plugins, cancels and other schemes are the engine's",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail, kApp, EngineError::HandedOver},
          {Ev::Fail, kApp, EngineError::Policy}, {Ev::Fail, kApp, EngineError::Cancelled},
          {Ev::Fail, kApp, EngineError::Unknown}, {Ev::Fail, "olvary-error:x", EngineError::Other}, {Ev::Idle}},
         {"arm timeout", "engine's", "engine's", "engine's", "engine's", "engine's"}},
        {"5xx on the first page is refused and shows the page with its status",
         {{Ev::Request}, {Ev::Start}, {Ev::Response, kApp, {}, 503}, {Ev::Fail, kApp, EngineError::Policy}, {Ev::Idle}},
         {"arm timeout", "refuse", "handled", "page ServerError " + app + " 503 retry 1000"}},
        {"5xx once the app is established, and 4xx, are the app's business",
         loaded_then({{Ev::Response, kApp, {}, 502}, {Ev::Request}, {Ev::Start}, {Ev::Response, kApp, {}, 404}}),
         {"arm timeout", "back", "arm timeout"}},
        {"5xx of a non-http address is left alone",
         {{Ev::Response, "file:///x", {}, 500}, {Ev::Response, kApp, {}, 600}},
         {}},
        {"timeout: the stop's cancellation counts as a timeout, a plain cancel does not",
         {{Ev::Request}, {Ev::Start}, {Ev::Timeout}, {Ev::Fail, kApp, EngineError::Cancelled}, {Ev::Idle},
          {Ev::Request}, {Ev::Start}, {Ev::Fail, kApp, EngineError::Cancelled}, {Ev::Idle}},
         {"arm timeout", "handled", "page TimedOut " + app + " retry 1000", "arm timeout", "engine's"}},
        {"timeout: a new start forgets an earlier timeout",
         {{Ev::Request}, {Ev::Start}, {Ev::Timeout}, {Ev::Start}, {Ev::Fail, kApp, EngineError::Cancelled}},
         {"arm timeout", "arm timeout", "engine's"}},
        {"unresponsive page ended for a load the user asked for: that load brings the process",
         loaded_then({{Ev::Ending, kApp, {}, 1}, {Ev::End}, {Ev::Ending}, {Ev::Request}, {Ev::Start}, {Ev::Commit}}),
         {"arm timeout", "back", "arm timeout", "back"}},
        {"unresponsive page ended by the watch: reloaded",
         loaded_then({{Ev::Ending, kApp, {}, 0}, {Ev::End}}),
         {"arm timeout", "back", "load " + app}},
        {"unresponsive page ends count towards the crash limit",
         loaded_then({{Ev::Ending, kApp, {}, 1}, {Ev::End, kApp, {}, 0}, {Ev::Ending},
                      {Ev::Ending, kApp, {}, 1}, {Ev::End, kApp, {}, 1}, {Ev::Ending},
                      {Ev::End, kApp, {}, 2}}),
         {"arm timeout", "back", "page Crashed " + app + " stays"}},
        {"network back while the error page is up or loading: retried at once",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle}, {Ev::Busy}, {Ev::Start}, {Ev::Commit}, {Ev::Retry}},
         {"arm timeout", "handled", "page Unreachable " + app + " retry 1000", "load " + app, "load " + app}},
        {"network back while an attempt is under way, or with nothing failed: nothing",
         {{Ev::Retry}, {Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle}, {Ev::Start}, {Ev::Commit},
          {Ev::Request}, {Ev::Start}, {Ev::Busy}},
         {"arm timeout", "handled", "page Unreachable " + app + " retry 1000", "arm timeout"}},
        {"a crash while the error page is up reloads what it retries",
         {{Ev::Request}, {Ev::Start}, {Ev::Fail}, {Ev::Idle}, {Ev::Start}, {Ev::Commit}, {Ev::End, "about:blank"}},
         {"arm timeout", "handled", "page Unreachable " + app + " retry 1000", "load " + app}},
    };
    // run builds a new machine for each case, so no state carries over, and the case name labels
    // any mismatch.
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.expected) << c.name;
}

}  // namespace
}  // namespace olvary::window
