/*
 * Checks the rules the window applies to addresses it is asked to show or open. decide_navigation
 * loads a target in the window only when it shares scheme, host and port with the parsed web-app
 * URL, or when it is an about: or data: address; other parseable targets go to the open callback.
 * decide_navigation_early adds gesture and frame flags and spends a GestureBudget that note_input
 * refills. LaunchPace paces launches, and HandoverGate joins that pace with classify_address and a
 * remembered answer per scheme. NewWindowRule pairs announced calls, read by read_open_call, with
 * the engine's requests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "window/links.hpp"

namespace olvary::window {
namespace {

// Only scheme, host and port decide. Path, query and fragment on either side are ignored, an
// explicit 443 equals no port, and the host is compared after parsing, so its case does not
// matter. Another scheme, port, subdomain or parent domain is foreign. about: and data: stay in
// the window whatever the case of the scheme.
TEST(NavigationRule, DecidesByOriginAndScheme) {
    auto web_app = url::parse("https://app.olvary.test/base?x=1#y");
    ASSERT_TRUE(web_app.has_value());
    struct Case {
        std::string target;
        bool allowed;
    } cases[] = {
        {"https://app.olvary.test/app", true},
        {"https://app.olvary.test/lists/inbox?q=1#top", true},
        {"https://app.olvary.test:443/settings", true},  // default port written out
        {"https://APP.olvary.test/app", true},            // host compared after parsing
        {"http://app.olvary.test/app", false},            // other scheme
        {"https://app.olvary.test:8443/app", false},      // other port
        {"https://sub.app.olvary.test/app", false},       // subdomain
        {"https://olvary.test/", false},                  // parent domain
        {"https://example.com/", false},
        {"mailto:someone@example.com", false},
        {"tel:+123", false},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"data:text/html,<p>hi</p>", true},
        {"DATA:text/plain,x", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        // A fresh vector per row, so the check below sees only what this target sent to the
        // callback.
        std::vector<std::string> opened;
        NavigationDecision d =
            decide_navigation(*web_app, c.target, [&](const std::string& u) { opened.push_back(u); });
        // An allowed target loads in the window and must not also be handed on. A cancelled one
        // must be handed on exactly once, as the same string it was given.
        if (c.allowed) {
            EXPECT_EQ(d, NavigationDecision::Allow) << c.target;
            EXPECT_TRUE(opened.empty()) << c.target;
        } else {
            EXPECT_EQ(d, NavigationDecision::Cancel) << c.target;
            EXPECT_EQ(opened, std::vector<std::string>{c.target}) << c.target;
        }
    }
}

TEST(NavigationRule, LoopbackWebAppWithPort) {
    auto web_app = url::parse("http://localhost:8080");
    ASSERT_TRUE(web_app.has_value());
    std::vector<std::string> opened;
    auto open = [&](const std::string& u) { opened.push_back(u); };
    EXPECT_EQ(decide_navigation(*web_app, "http://localhost:8080/app", open), NavigationDecision::Allow);
    EXPECT_EQ(decide_navigation(*web_app, "http://localhost/app", open), NavigationDecision::Cancel);
    EXPECT_EQ(decide_navigation(*web_app, "http://127.0.0.1:8080/app", open), NavigationDecision::Cancel);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost/app", "http://127.0.0.1:8080/app"}));
}

// An unclosed IPv6 bracket makes the target unparsable. It is cancelled like a foreign target but
// is never handed to the callback.
TEST(NavigationRule, UnparsableTargetIsCancelledWithoutOpening) {
    auto web_app = url::parse("https://app.olvary.test/");
    ASSERT_TRUE(web_app.has_value());
    std::vector<std::string> opened;
    EXPECT_EQ(decide_navigation(*web_app, "http://[::1", [&](const std::string& u) { opened.push_back(u); }),
              NavigationDecision::Cancel);
    EXPECT_TRUE(opened.empty());
}

// refuse_new_window never opens a window inside the program. Every non-empty address, the app's
// own included, goes to the callback, and an empty one is dropped.
TEST(NewWindowRule, EveryRequestGoesToTheBrowser) {
    std::vector<std::string> opened;
    auto open = [&](const std::string& u) { opened.push_back(u); };
    refuse_new_window("https://app.olvary.test/app", open);  // own origin too
    refuse_new_window("https://example.com/x", open);
    refuse_new_window("", open);  // nothing to open
    EXPECT_EQ(opened, (std::vector<std::string>{"https://app.olvary.test/app", "https://example.com/x"}));
}

}  // namespace
}  // namespace olvary::window

namespace olvary::window {
namespace {

// Each row gets a new budget holding one noted input, so a gesture row can spend one launch.
// Same-origin, about: and data: targets load at once, and blob: is always left for later. A
// foreign web target is handed on only for a gesture outside a sub-frame, and a mail target even
// from one. Any other scheme also needs the web app's own page. file: and smb: are always
// cancelled and are handed on only with a gesture.
TEST(EarlyNavigationRule, ForeignNavigationsOnlyLaunchOnAUsersInput) {
    auto web_app = url::parse("http://localhost:8000/");
    ASSERT_TRUE(web_app.has_value());
    struct Case {
        std::string target;
        bool gesture, in_sub_frame, in_app_page;
        EarlyDecision decision;
        bool opened;
    } cases[] = {
        {"http://localhost:8000/lists", false, false, false, EarlyDecision::Allow, false},
        {"about:blank", false, false, false, EarlyDecision::Allow, false},
        {"data:text/html,x", false, false, false, EarlyDecision::Allow, false},
        {"blob:http://localhost:8000/0c5e", false, false, false, EarlyDecision::Later, false},
        {"blob:http://localhost:8000/0c5e", true, false, true, EarlyDecision::Later, false},
        // The user clicks a foreign link in the page: the browser, no fetch.
        {"http://127.0.0.1:8000/x", true, false, true, EarlyDecision::Cancel, true},
        // Script navigations and anything after input in a frame: judged later.
        {"http://127.0.0.1:8000/x", false, false, true, EarlyDecision::Later, false},
        {"http://127.0.0.1:8000/x", true, true, false, EarlyDecision::Later, false},
        {"mailto:a@example.com", true, true, false, EarlyDecision::Cancel, true},
        {"mailto:a@example.com", false, false, true, EarlyDecision::Later, false},
        // Another program's scheme: only for a click in the web app's own page.
        {"xevil://x", true, false, true, EarlyDecision::Cancel, true},
        {"xevil://x", true, true, false, EarlyDecision::Later, false},
        {"xevil://x", true, false, false, EarlyDecision::Later, false},  // a data: page in the window
        {"xevil://x", false, false, true, EarlyDecision::Later, false},
        // Local places never load; a click on one is passed on to be refused.
        {"file:///etc/passwd", true, true, false, EarlyDecision::Cancel, true},
        {"file:///etc/passwd", false, false, true, EarlyDecision::Cancel, false},
        {"file:///tmp/notes.txt", true, false, true, EarlyDecision::Cancel, true},
        {"FILE:///home/u/Downloads/x.txt", false, true, false, EarlyDecision::Cancel, false},
        {"smb://share/game.exe", false, false, true, EarlyDecision::Cancel, false},
        {"http://[bad", true, false, true, EarlyDecision::Cancel, false},
    };
    for (const auto& c : cases) {
        GestureBudget gestures;
        gestures.note_input();
        std::vector<std::string> opened;
        EarlyDecision d = decide_navigation_early(*web_app, {c.target, c.gesture, c.in_sub_frame, c.in_app_page},
                                                  gestures, [&](const std::string& u) { opened.push_back(u); });
        EXPECT_EQ(d, c.decision) << c.target << " gesture=" << c.gesture << " sub=" << c.in_sub_frame;
        EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.target} : std::vector<std::string>{}) << c.target;
    }
}

TEST(EarlyNavigationRule, OneLaunchPerInputEventAndLocalAddressesSpendNone) {
    auto web_app = url::parse("http://localhost:8000/");
    GestureBudget gestures;
    std::vector<std::string> opened;
    auto open = [&](const std::string& u) { opened.push_back(u); };
    auto navigate = [&](const std::string& target) {
        return decide_navigation_early(*web_app, {target, true, false, true}, gestures, open);
    };
    EXPECT_EQ(navigate("xevil://before-any-input"), EarlyDecision::Later);
    gestures.note_input();
    EXPECT_EQ(navigate("file:///x"), EarlyDecision::Cancel);
    EXPECT_EQ(navigate("xevil://1"), EarlyDecision::Cancel);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(navigate("xevil://again"), EarlyDecision::Later);
    gestures.note_input();
    gestures.note_input();
    EXPECT_EQ(navigate("mailto:x@example.com"), EarlyDecision::Cancel);
    EXPECT_EQ(navigate("mailto:y@example.com"), EarlyDecision::Later);
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///x", "xevil://1", "mailto:x@example.com"}));
}

TEST(LaunchPace, ABurstThenOneASecond) {
    using namespace std::chrono_literals;
    // The real clock only supplies a base, and every instant is an offset from it, so the results
    // do not depend on how long the test takes.
    const auto t0 = LaunchPace::Clock::now();
    struct Step {
        std::chrono::milliseconds at;
        bool allowed;
    } steps[] = {
        {0ms, true},     {0ms, true},     {1ms, true},      // the burst of three
        {2ms, false},    {900ms, false},  {1001ms, true},   // then one a second
        {1500ms, false}, {2001ms, true},  {2002ms, false},
        {9000ms, true},  {9000ms, true},  {9000ms, true},   // a quiet while refills the burst, no more
        {9001ms, false},
    };
    // The default pace starts full with three launches and earns one back per second. The fourth
    // launch at 2 ms and the one at 900 ms are refused, 1001 ms passes, and the next passes only
    // at 2001 ms. The quiet seconds up to 9000 ms earn three launches, not seven, because the
    // stock is capped at the burst.
    LaunchPace pace;
    for (const auto& s : steps) EXPECT_EQ(pace.allow(t0 + s.at), s.allowed) << s.at.count() << " ms";

    // A burst of one with one second per launch. 999 ms is refused and exactly 1000 ms is enough,
    // so reaching the boundary counts as the interval having passed.
    LaunchPace one(1, 1000ms);
    EXPECT_TRUE(one.allow(t0));
    EXPECT_FALSE(one.allow(t0 + 999ms));
    EXPECT_TRUE(one.allow(t0 + 1000ms));
    // A clock that goes backwards earns nothing.
    EXPECT_FALSE(one.allow(t0));
}

// The scheme decides, without regard to case. javascript: counts as InPlace alongside about:,
// data: and blob:. Any file: form, plus trash:, admin:, smb: and sftp:, counts as Local. A scheme
// not listed, such as tel: or xevil:, is Other. Text without a scheme, like a bare path or the
// empty string, is Invalid.
TEST(AddressKind, ClassifiesBySchemeAfterParsing) {
    struct Case {
        std::string address;
        AddressKind kind;
    } cases[] = {
        {"https://example.com/", AddressKind::Web},
        {"HTTP://example.com/", AddressKind::Web},
        {"mailto:a@example.com", AddressKind::Mail},
        {"about:blank", AddressKind::InPlace},
        {"data:text/plain,x", AddressKind::InPlace},
        {"blob:https://example.com/1", AddressKind::InPlace},
        {"javascript:alert(1)", AddressKind::InPlace},
        {"file:///home/u/Downloads/x.txt", AddressKind::Local},
        {"File://localhost/etc/passwd", AddressKind::Local},
        {"file:/tmp/x", AddressKind::Local},
        {"trash:///", AddressKind::Local},
        {"admin:///etc/shadow", AddressKind::Local},
        {"smb://server/share/game.exe", AddressKind::Local},
        {"sftp://host/x", AddressKind::Local},
        {"tel:+123", AddressKind::Other},
        {"xevil://x", AddressKind::Other},
        {"olvary://settings", AddressKind::Other},
        {"/home/u/x.txt", AddressKind::Invalid},
        {"", AddressKind::Invalid},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_address(c.address), c.kind) << c.address;
}

// judge takes the address with its input and app-page flags, a lookup of the remembered answer per
// scheme, and the time. A web address opens with or without input, while Local, InPlace and
// unparsable addresses are refused. Any other scheme needs input in the web app's page, and then
// the remembered answer decides: true opens, false refuses, and nothing means Ask. The lookup gets
// the scheme lowercased, since YES:x matches the lambda's exact "yes".
TEST(HandoverGate, DecidesWhatReachesTheSystem) {
    const auto now = LaunchPace::Clock::now();
    auto remembered = [](const std::string& scheme) -> std::optional<bool> {
        if (scheme == "yes") return true;
        if (scheme == "no") return false;
        return std::nullopt;
    };
    struct Case {
        std::string url;
        bool by_input, in_app_page;
        HandoverVerdict verdict;
    } cases[] = {
        {"https://example.com/", false, false, HandoverVerdict::Open},
        {"https://example.com/", true, false, HandoverVerdict::Open},
        {"mailto:a@example.com", true, false, HandoverVerdict::Open},
        // Local places: never, whoever asks and however.
        {"file:///home/u/Downloads/x.txt", true, true, HandoverVerdict::Refuse},
        {"file:///home/u/Downloads/x.txt", false, false, HandoverVerdict::Refuse},
        {"trash:///", true, true, HandoverVerdict::Refuse},
        {"data:text/html,x", true, true, HandoverVerdict::Refuse},
        {"not an address", true, true, HandoverVerdict::Refuse},
        // Other schemes: input in the web app's page, then the user's answer.
        {"xevil://x", true, true, HandoverVerdict::Ask},
        {"xevil://x", false, true, HandoverVerdict::Refuse},
        {"xevil://x", true, false, HandoverVerdict::Refuse},
        {"yes:x", true, true, HandoverVerdict::Open},
        {"YES:x", true, true, HandoverVerdict::Open},
        {"yes:x", true, false, HandoverVerdict::Refuse},
        {"no:x", true, true, HandoverVerdict::Refuse},
    };
    for (const auto& c : cases) {
        // A new gate per row, so launches paced in earlier rows cannot refuse a later one.
        HandoverGate gate;
        HandoverAnswer answer = gate.judge({c.url, c.by_input, c.in_app_page}, remembered, now);
        EXPECT_EQ(answer.verdict, c.verdict) << c.url << " input=" << c.by_input << " page=" << c.in_app_page;
        // A reason is given exactly when the verdict is Refuse.
        EXPECT_EQ(answer.reason.empty(), c.verdict != HandoverVerdict::Refuse) << c.url;
    }
    HandoverGate gate;
    // The answer also carries the scheme without its colon. A null lookup counts as nothing
    // remembered, which gives Ask.
    EXPECT_EQ(gate.judge({"xevil://x", true, true}, remembered, now).scheme, "xevil");
    EXPECT_EQ(gate.judge({"xevil://x", true, true}, nullptr, now).verdict, HandoverVerdict::Ask);
}

// Trace: requests without input arrive every 10 ms from 0 to 1990 ms. The burst opens the ones at
// 0, 10 and 20 ms, and the launch earned by 1000 ms opens there, so four open in all. Twenty
// clicks at 2000 ms all open and spend nothing, leaving the launch earned by 2000 ms for the next
// unpaid request. A mail address a millisecond later is then refused, because the pace is shared
// across addresses.
TEST(HandoverGate, UnpaidHandOversArePacedAndClicksNeverAre) {
    using namespace std::chrono_literals;
    const auto t0 = LaunchPace::Clock::now();
    HandoverGate gate;
    auto opened = [&](bool by_input, std::chrono::milliseconds at) {
        return gate.judge({"https://example.com/", by_input, true}, nullptr, t0 + at).verdict == HandoverVerdict::Open;
    };
    int unpaid = 0;
    for (int i = 0; i < 200; ++i) unpaid += opened(false, std::chrono::milliseconds(i * 10));
    // Two seconds of a flood: the burst, then one for the second that followed it.
    EXPECT_EQ(unpaid, LaunchPace::kBurst + 1);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(opened(true, 2000ms)) << i;
    // The clicks took nothing from the pace: the next second's one is there.
    EXPECT_TRUE(opened(false, 2000ms));
    EXPECT_FALSE(opened(false, 2000ms));
    EXPECT_EQ(gate.judge({"mailto:x@example.com", false, false}, nullptr, t0 + 2001ms).verdict,
              HandoverVerdict::Refuse);
}

// requested reports a window.open call from the engine's side and announced reports it from the
// page's side. Whichever comes first launches and returns true, and a matching report for the same
// address within kPairing returns false. An announcement needs no gesture. An unpaired request
// spends one gesture from the budget, while a paired request spends none, so the request at 30 ms
// can still use the input noted before 10 ms.
TEST(NewWindowRule, AnnouncedCallsOpenOnceWhicheverSideComesFirst) {
    using namespace std::chrono_literals;
    const auto t0 = NewWindowRule::Clock::now();
    GestureBudget gestures;
    NewWindowRule rule;
    const std::string a = "http://localhost:8000/help";

    // No gesture: the engine's request alone opens nothing, the announcement does.
    EXPECT_FALSE(rule.requested(a, false, gestures, t0));
    EXPECT_TRUE(rule.announced(a, t0));
    // Announcement first, then the engine's request with a gesture: one launch,
    // and the input event is still unspent.
    gestures.note_input();
    EXPECT_TRUE(rule.announced(a, t0 + 10ms));
    EXPECT_FALSE(rule.requested(a, true, gestures, t0 + 20ms));
    // Engine first with the gesture, then the announcement: one launch.
    EXPECT_TRUE(rule.requested(a, true, gestures, t0 + 30ms));
    EXPECT_FALSE(rule.announced(a, t0 + 40ms));
    // A foreign frame (never announced): a gesture is needed, one per input.
    EXPECT_FALSE(rule.requested("http://evil.test/", false, gestures, t0 + 50ms));
    gestures.note_input();
    EXPECT_TRUE(rule.requested("http://evil.test/1", true, gestures, t0 + 60ms));
    // The single input noted before 60 ms was spent by evil.test/1, so the second address is
    // refused.
    EXPECT_FALSE(rule.requested("http://evil.test/2", true, gestures, t0 + 70ms));
    // Pairing is short-lived: a stale announcement does not swallow a later request.
    EXPECT_TRUE(rule.announced("http://localhost:8000/old", t0 + 100ms));
    gestures.note_input();
    // This request arrives just after the pairing window of the 100 ms announcement has closed. It
    // therefore counts as a new call and launches with the fresh input.
    EXPECT_TRUE(rule.requested("http://localhost:8000/old", true, gestures, t0 + 100ms + NewWindowRule::kPairing + 1ms));
    EXPECT_FALSE(rule.announced("", t0));
}

// Only the web app's own frames may open windows without a gesture; the
// origin comes from the announcing frame's host script.
TEST(OpenCall, OnlyTheWebAppsOriginCounts) {
    // The origin field must equal this string exactly, so any other origin, or one that only
    // begins with it, gives nothing.
    const std::string app = "https://todo.example";
    struct Case {
        const char* name;
        std::string text;
        std::optional<OpenCall> expected;
    };
    // A call is read only from a JSON object whose url and origin are strings and whose origin is
    // the app's. input and top count only as JSON booleans, and in_app_page is set only when both
    // are true, as the sub-frame and no-input rows show. An announcement whose address alone is
    // kMaxAnnouncement characters long is rejected.
    const std::vector<Case> cases = {
        {"top-level page, by input", R"({"url":"https://x.test/","origin":"https://todo.example","input":true,"top":true})",
         OpenCall{"https://x.test/", true, true}},
        {"sub-frame of the app, by input", R"({"url":"u","origin":"https://todo.example","input":true,"top":false})",
         OpenCall{"u", true, false}},
        {"top-level without input", R"({"url":"u","origin":"https://todo.example","input":false,"top":true})",
         OpenCall{"u", false, false}},
        {"flags missing or not booleans", R"({"url":"u","origin":"https://todo.example","input":"yes","top":1})",
         OpenCall{"u", false, false}},
        {"another origin", R"({"url":"u","origin":"https://evil.test","input":true,"top":true})", std::nullopt},
        {"an origin that only starts like the app's", R"({"url":"u","origin":"https://todo.example.evil.test"})",
         std::nullopt},
        {"no origin", R"({"url":"u","input":true})", std::nullopt},
        {"origin not a string", R"({"url":"u","origin":null})", std::nullopt},
        {"address not a string", R"({"url":5,"origin":"https://todo.example"})", std::nullopt},
        {"not an object", R"(["https://todo.example"])", std::nullopt},
        {"not JSON", "{url:", std::nullopt},
        {"too long", R"({"url":")" + std::string(kMaxAnnouncement, 'a') + R"(","origin":"https://todo.example"})",
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = read_open_call(c.text, app);
        // Presence must match before any field is compared, and a row that expects nothing stops
        // here.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->address, c.expected->address) << c.name;
        EXPECT_EQ(got->by_input, c.expected->by_input) << c.name;
        EXPECT_EQ(got->in_app_page, c.expected->in_app_page) << c.name;
    }
}

}  // namespace
}  // namespace olvary::window
