/*
 * Tests three recovery helpers. RetrySchedule hands out growing waits between reload attempts.
 * CrashLimit counts page ends inside a sliding minute and reports when the third one lands.
 * failure_sentence and error_page_html build the page shown after a failed load. The page tests
 * check that the shown address is escaped and that the retry target is kept only for http and
 * https.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/recovery.hpp"

namespace olvary::window {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Each next() doubles the previous wait from 1000 ms. 32000 doubled would be 64000, so the seventh
// wait is capped at 60000 and stays there.
TEST(RetrySchedule, DoublesFromOneSecondAndStaysAtSixty) {
    RetrySchedule s;
    std::vector<long> waits;
    // count() is compared against millisecond numbers, so next() yields milliseconds.
    for (int i = 0; i < 10; ++i) waits.push_back(static_cast<long>(s.next().count()));
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000}));
    // Many more failures never overflow or shrink the wait.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(s.next(), milliseconds(60000));
    // reset() starts the doubling over from the first wait.
    s.reset();
    EXPECT_EQ(s.next(), milliseconds(1000));
    EXPECT_EQ(s.next(), milliseconds(2000));
}

// record() returns true only when the end just recorded is the third inside the window.
TEST(CrashLimit, ThirdEndWithinAMinuteReachesTheLimit) {
    // A default time point serves as origin; only the gaps between ends matter.
    const Clock::time_point t0{};
    struct Case {
        const char* name;
        std::vector<Clock::duration> ends;
        std::vector<bool> reached;
    };
    // The window is strictly under a minute. A third end at 59.999 s counts the one at 0, but one
    // at exactly 60 s does not. In the sliding window row, at 80 s the end at 0 has aged out, and
    // 50, 70 and 80 make three.
    const std::vector<Case> cases = {
        {"three quick ends", {seconds(0), seconds(1), seconds(2)}, {false, false, true}},
        {"third just inside the minute", {seconds(0), seconds(30), milliseconds(59999)}, {false, false, true}},
        {"third a minute after the first", {seconds(0), seconds(30), seconds(60)}, {false, false, false}},
        {"spread out", {seconds(0), seconds(61), seconds(122), seconds(183)}, {false, false, false, false}},
        // The oldest drops out of the window, the two recent ones stay.
        {"sliding window", {seconds(0), seconds(50), seconds(70), seconds(80)}, {false, false, false, true}},
    };
    for (const auto& c : cases) {
        CrashLimit limit;
        std::vector<bool> got;
        // The ends are recorded in time order, and each return value is collected for comparison.
        for (auto at : c.ends) got.push_back(limit.record(t0 + at));
        EXPECT_EQ(got, c.reached) << c.name;
    }
    CrashLimit limit;
    limit.record(t0);
    limit.record(t0 + seconds(1));
    // Without reset the record at 2 s would be the third within the minute and return true; after
    // reset it is the first.
    limit.reset();
    EXPECT_FALSE(limit.record(t0 + seconds(2)));
}

// One sentence per LoadFailure. Only ServerError shows the status number, so the other rows pass
// 0.
TEST(ErrorPage, NamesTheProductTheAddressAndOffersTryAgain) {
    const std::string address = "http://localhost:4000/app";
    struct Case {
        LoadFailure failure;
        int status;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {LoadFailure::Unreachable, 0, "olvary couldn't connect to http://localhost:4000/app."},
        {LoadFailure::HostNotFound, 0, "olvary couldn't find the server for http://localhost:4000/app."},
        {LoadFailure::Insecure, 0, "olvary couldn't make a secure connection to http://localhost:4000/app."},
        {LoadFailure::ServerError, 503, "The server at http://localhost:4000/app had a problem (HTTP 503)."},
        {LoadFailure::TimedOut, 0, "http://localhost:4000/app took too long to answer."},
        {LoadFailure::Crashed, 0, "The page at http://localhost:4000/app stopped working several times in a row."},
        {LoadFailure::RedirectLoop, 0, "The server at http://localhost:4000/app keeps redirecting in a loop."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_sentence(c.failure, address, c.status), c.sentence);
        // The address is passed twice: once as the text shown and once as the Try again target.
        const std::string html = error_page_html(c.failure, address, address, c.status);
        EXPECT_NE(html.find("<h1>olvary</h1>"), std::string::npos);
        // The sentence appears HTML-escaped inside the page, so the search uses html_escape of the
        // expected text.
        EXPECT_NE(html.find("<p id=\"what\">" + html_escape(c.sentence) + "</p>"), std::string::npos) << html;
        EXPECT_NE(html.find(">Try again</button>"), std::string::npos);
        // data-target carries the address that Try again navigates to.
        EXPECT_NE(html.find("data-target=\"http://localhost:4000/app\""), std::string::npos);
        EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
    }
}

// Quote, angle brackets, apostrophe and ampersand in the address all come out as entities, so the
// address cannot end the attribute or open a tag.
TEST(ErrorPage, AHostileAddressStaysText) {
    const std::string evil = "http://localhost:4000/a\"><script>alert(1)</script>'&";
    const std::string html = error_page_html(LoadFailure::Unreachable, evil, evil);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_EQ(html.find("a\">"), std::string::npos);
    EXPECT_NE(html.find("a&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#39;&amp;"), std::string::npos);
    // Exactly one script on the page: ours.
    std::size_t scripts = 0;
    // Counts every "<script" occurrence, each search starting one past the previous match.
    for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 1u);
}

TEST(ErrorPage, TryAgainOnlyEverNavigatesToAnHttpAddress) {
    for (const char* target : {"javascript:alert(1)", "JAVASCRIPT:alert(1)", "data:text/html,hi", "file:///etc/passwd",
                               "olvary://app", "", "http://localhost/\x01x"}) {
        const std::string html = error_page_html(LoadFailure::Unreachable, "http://localhost/", target);
        // The leading space makes the search match the attribute, not the same text elsewhere in
        // the page.
        EXPECT_EQ(html.find(" data-target=\""), std::string::npos) << target;
    }
    for (const char* target : {"http://localhost:4000/app", "HTTPS://example.com/x?y=1#z"}) {
        const std::string html = error_page_html(LoadFailure::Unreachable, target, target);
        EXPECT_NE(html.find(" data-target=\""), std::string::npos) << target;
    }
}

}  // namespace
}  // namespace olvary::window
