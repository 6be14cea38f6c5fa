/*
 * Drives handle_bridge_message, which takes an App, a window label, the raw envelope a frame's
 * host script sends and an optional decide callback, and returns reply JSON text. The envelope
 * carries the request as a JSON string, plus the frame's URL and origin. The reply holds the
 * call's id whenever one can be found, an ok flag, and a value or an error. The cases fix the
 * order of checks: the size cap before any parsing, then a malformed envelope or request, then an
 * origin that is not the URL's, then the authority, and only then command lookup and run. Replies
 * are compared as parsed JSON, so key order and spacing do not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/acl.hpp"
#include "app/config.hpp"
#include "url/url.hpp"
#include "window/command_bridge.hpp"
#include "window/main_window.hpp"

namespace olvary::window {
namespace {

// One request to the authority, recorded so a test can check which calls reached it and with which
// frame URL.
struct Decided {
    std::string command, label, url;
};

// The authority as the pages permission set makes it: `notify` from pages of
// one origin in the window "main".
Status decide_like_pages_grant(const std::string& command, const std::string& label, const std::string& url,
                               std::vector<Decided>& log) {
    log.push_back({command, label, url});
    // Allows only notify, only for window main, and only by plain string prefix of the frame URL,
    // so another host or port is refused. The error text is the one every refusal in these tests
    // expects.
    if (command == "notify" && label == "main" && url.starts_with("http://localhost:8000/")) return {};
    return std::unexpected("Command " + command + " not allowed by ACL");
}

nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

// As the host script of a frame sends it: the frame's origin is its URL's
// unless a test says otherwise.
std::string message(const std::string& request, const std::string& url, std::optional<std::string> origin = {}) {
    // Without an explicit origin, the origin is taken from the parsed URL. An unparsable URL gets
    // the string null, the form an opaque origin serialises to.
    if (!origin) {
        auto parsed = url::parse(url);
        origin = parsed ? parsed->origin() : "null";
    }
    // The request stays a JSON string inside the envelope, so the bridge parses twice, and a bad
    // request text can still arrive in a well-formed envelope.
    return nlohmann::json({{"request", request}, {"url", url}, {"origin", *origin}}).dump();
}

TEST(CommandBridge, DecidesOnTheCallingFramesUrlBeforeRunning) {
    App app;
    std::vector<nlohmann::json> ran;
    // notify records each argument object it runs with and checks that the window label reaches
    // the call. echo is registered but never granted.
    app.commands["notify"] = [&](App&, const CommandCall& call) -> CommandResult {
        ran.push_back(call.args);
        EXPECT_EQ(call.window_label, "main");
        return nullptr;
    };
    app.commands["echo"] = [&](App&, const CommandCall& call) -> CommandResult { return call.args; };
    std::vector<Decided> log;
    auto decide = [&](const std::string& c, const std::string& l, const std::string& u) {
        return decide_like_pages_grant(c, l, u, log);
    };
    const std::string args = R"("args":{"title":"t","body":"b"})";
    struct Case {
        std::string request, frame_url, reply;
    } cases[] = {
        {R"({"id":1,"cmd":"notify",)" + args + "}", "http://localhost:8000/app",
         R"({"id":1,"ok":true,"value":null})"},
        // a cross-origin frame inside an allowed page is judged on its own address
        {R"({"id":2,"cmd":"notify",)" + args + "}", "http://127.0.0.1:8000/frame",
         R"({"id":2,"ok":false,"error":"Command notify not allowed by ACL"})"},
        {R"({"id":3,"cmd":"notify",)" + args + "}", "data:text/html,x",
         R"({"id":3,"ok":false,"error":"Command notify not allowed by ACL"})"},
        // a registered command that the grant does not list
        {R"({"id":4,"cmd":"echo","args":{"a":1}})", "http://localhost:8000/app",
         R"({"id":4,"ok":false,"error":"Command echo not allowed by ACL"})"},
        {R"({"id":5,"cmd":"plugin:window|close","args":{}})", "http://localhost:8000/app",
         R"({"id":5,"ok":false,"error":"Command plugin:window|close not allowed by ACL"})"},
    };
    // Case 1 runs. Cases 2 and 3 are refused. echo and the unregistered plugin command are refused
    // by the authority, which is asked before the command is looked up, so a missing command
    // reports the ACL error rather than not found.
    for (const auto& c : cases) 
        EXPECT_EQ(parsed(handle_bridge_message(app, "main", message(c.request, c.frame_url), decide)), parsed(c.reply));
    EXPECT_EQ(ran.size(), 1u) << "only the allowed call ran";
    // The data: frame has an opaque origin: refused before the authority is asked.
    ASSERT_EQ(log.size(), 4u);
    // The log holds cases 1, 2, 4 and 5 in order. Entry 1 shows the frame's own URL was judged,
    // not the page's, and entry 3 shows an unregistered command still reached the authority.
    EXPECT_EQ(log[1].url, "http://127.0.0.1:8000/frame");
    EXPECT_EQ(log[3].command, "plugin:window|close");
}

// A command's error string becomes the reply's error unchanged. A call with no args key gets an
// empty object. An unknown command, once allowed, yields its own not-found error.
TEST(CommandBridge, CommandErrorsAndMissingArgsReachThePage) {
    App app;
    nlohmann::json seen;
    app.commands["notify"] = [&](App&, const CommandCall& call) -> CommandResult {
        seen = call.args;
        return std::unexpected(std::string("it failed"));
    };
    auto allow = [](const std::string&, const std::string&, const std::string&) -> Status { return {}; };
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", message(R"({"id":9,"cmd":"notify"})", "http://x/"), allow)),
              parsed(R"({"id":9,"ok":false,"error":"it failed"})"));
    EXPECT_EQ(seen, nlohmann::json::object()) << "a call without args hands the command an empty object";
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", message(R"({"id":10,"cmd":"gone"})", "http://x/"), allow)),
              parsed(R"({"id":10,"ok":false,"error":"command gone not found"})"));
}

TEST(CommandBridge, MalformedMessagesGetAnErrorReplyAndRunNothing) {
    App app;
    int runs = 0;
    app.commands["notify"] = [&](App&, const CommandCall&) -> CommandResult {
        ++runs;
        return nullptr;
    };
    int decisions = 0;
    auto allow = [&](const std::string&, const std::string&, const std::string&) -> Status {
        ++decisions;
        return {};
    };
    // Envelope faults (empty, not JSON, no url or origin) and a request that is not an object give
    // a null id, while a non-string cmd keeps the numeric id 7. A string id is not echoed but does
    // not stop the call: the last case runs notify and replies with a null id.
    struct Case {
        std::string raw, reply;
    } cases[] = {
        {"", R"({"id":null,"ok":false,"error":"malformed command call"})"},
        {"not json", R"({"id":null,"ok":false,"error":"malformed command call"})"},
        {R"({"request":"{}"})", R"({"id":null,"ok":false,"error":"malformed command call"})"},
        {message("[1,2]", "http://x/"), R"({"id":null,"ok":false,"error":"malformed command call"})"},
        {message(R"({"id":7,"cmd":5})", "http://x/"), R"({"id":7,"ok":false,"error":"malformed command call"})"},
        {message(R"({"id":"7","cmd":"notify"})", "http://x/"), R"({"id":null,"ok":true,"value":null})"},
    };
    for (const auto& c : cases) 
        EXPECT_EQ(parsed(handle_bridge_message(app, "main", c.raw, allow)), parsed(c.reply)) << c.raw;
    // Only the last case reached the authority and the command.
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace olvary::window

namespace olvary::window {
namespace {

// The lambda holds a reference to the caller's vector, which must outlive the returned App.
App app_recording_notify(std::vector<nlohmann::json>& ran) {
    App app;
    app.commands["notify"] = [&ran](App&, const CommandCall& call) -> CommandResult {
        ran.push_back(call.args);
        return nullptr;
    };
    return app;
}

// The pages grant: notify from http://localhost:8000/* only.
Status pages_grant(const std::string& command, const std::string&, const std::string& url) {
    // Unlike decide_like_pages_grant, this ignores the window label.
    if (command == "notify" && url.starts_with("http://localhost:8000/")) return {};
    return std::unexpected("Command " + command + " not allowed by ACL");
}

TEST(CommandBridge, FramesWhoseOriginIsNotTheirUrlsAreRefused) {
    std::vector<nlohmann::json> ran;
    App app = app_recording_notify(ran);
    const std::string call = R"({"id":3,"cmd":"notify","args":{"title":"t","body":"b"}})";
    const std::string refused = R"({"id":3,"ok":false,"error":"Command notify not allowed by ACL"})";
    // Only an origin equal to the URL's own passes. A null origin from a sandboxed or data: frame,
    // another site's origin, or no origin key at all is refused, even on the granted URL.
    struct Case {
        std::string name, url;
        std::optional<std::string> origin;
        bool allowed;
    } cases[] = {
        {"the app's own frame", "http://localhost:8000/app", "http://localhost:8000", true},
        {"sandboxed frame on the app's address", "http://localhost:8000/app", "null", false},
        {"sandboxed srcdoc", "about:srcdoc", "null", false},
        {"data: frame", "data:text/html,x", "null", false},
        {"origin of another site", "http://localhost:8000/app", "http://127.0.0.1:8000", false},
        {"origin missing", "http://localhost:8000/app", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Built by hand instead of with message(), so the origin key can be left out entirely.
        nlohmann::json envelope = {{"request", call}, {"url", c.url}};
        if (c.origin) envelope["origin"] = *c.origin;
        std::string reply = handle_bridge_message(app, "main", envelope.dump(), pages_grant);
        EXPECT_EQ(parsed(reply), parsed(c.allowed ? R"({"id":3,"ok":true,"value":null})" : refused)) << c.name;
    }
    EXPECT_EQ(ran.size(), 1u);
}

TEST(CommandBridge, OversizedMessagesAreRefusedUnreadWithTheirId) {
    std::vector<nlohmann::json> ran;
    App app = app_recording_notify(ran);
    int decisions = 0;
    auto allow = [&](const std::string&, const std::string&, const std::string&) -> Status {
        ++decisions;
        return {};
    };
    // head and tail put id 41 both at the envelope's front and inside the request. The title value
    // between them is filled with x to reach an exact total size.
    const std::string head = R"({"id":41,"request":"{\"id\":41,\"cmd\":\"notify\",\"args\":{\"title\":\")";
    const std::string tail = R"(\",\"body\":\"b\"}}","url":"http://localhost:8000/app","origin":"http://localhost:8000"})";
    // total must be at least head plus tail, or the filler length underflows.
    auto sized = [&](std::size_t total) { return head + std::string(total - head.size() - tail.size(), 'x') + tail; };

    std::string at_cap = sized(kMaxBridgeMessage);
    ASSERT_EQ(at_cap.size(), kMaxBridgeMessage);
    // A message of exactly kMaxBridgeMessage bytes is still handled in full.
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", at_cap, allow)), parsed(R"({"id":41,"ok":true,"value":null})"));

    std::string over = sized(kMaxBridgeMessage + 1);
    // One byte over is refused with the id from the envelope's front. The expected text pins the
    // cap at 1048576 bytes.
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", over, allow)),
              parsed(R"({"id":41,"ok":false,"error":"command call too large: more than 1048576 bytes"})"));
    // Even a message that is not JSON at all gets the refusal, unread.
    std::string garbage = "{\"id\":42," + std::string(kMaxBridgeMessage, '[');
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", garbage, allow))["id"], 42);
    // Only the at-cap message reached the authority and ran.
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(ran.size(), 1u);
}

TEST(CommandBridge, LoneSurrogatesBecomeReplacementCharacters) {
    std::vector<nlohmann::json> ran;
    App app = app_recording_notify(ran);
    auto allow = [](const std::string&, const std::string&, const std::string&) -> Status { return {}; };
    // The texts as JSON.stringify writes them in the page.
    struct Case {
        std::string title_json, body_json, title, body;
    } cases[] = {
        {R"(\ud800x)", "b", "\uFFFDx", "b"},
        {"a", R"(x\udfff)", "a", "x\uFFFD"},
        {R"(\udc00\ud800)", R"(\ud83d\ude00)", "\uFFFD\uFFFD", "\U0001F600"},  // a pair stays a pair
        {R"(\\ud800)", "b", "\\ud800", "b"},  // an escaped backslash, not an escape
    };
    // Each case gets its own id, and the ASSERT on ran's size makes ran.back() this case's
    // arguments. A lone high or low surrogate escape becomes one replacement character, a valid
    // pair becomes the character it encodes, and an escaped backslash before u stays literal text.
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        std::string request = R"({"id":)" + std::to_string(id) + R"(,"cmd":"notify","args":{"title":")" +
                              c.title_json + R"(","body":")" + c.body_json + R"("}})";
        std::string reply = handle_bridge_message(app, "main", message(request, "http://localhost:8000/app"), allow);
        EXPECT_EQ(parsed(reply), parsed(R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":null})")) << request;
        ASSERT_EQ(ran.size(), static_cast<std::size_t>(id));
        EXPECT_EQ(ran.back()["title"], c.title) << request;
        EXPECT_EQ(ran.back()["body"], c.body) << request;
    }
}

// The id is recovered from a cut-off request text, from an id the host script copied onto the
// envelope when the request is not JSON, and from the front of a cut-off envelope. Only when none
// has one is it null. ok is false throughout, since App has no commands.
TEST(CommandBridge, EveryReplyCarriesTheIdOfACallThatHasOne) {
    App app;
    auto allow = [](const std::string&, const std::string&, const std::string&) -> Status { return {}; };
    struct Case {
        std::string name, raw;
        nlohmann::json id;
    } cases[] = {
        {"page text cut off", message(R"({"id":5,"cmd":"notify","args":{"title":)", "http://localhost:8000/"), 5},
        {"page text not JSON, id copied by the host script",
         nlohmann::json({{"id", 6}, {"request", "{oops"}, {"url", "http://x/"}, {"origin", "http://x"}}).dump(), 6},
        {"envelope cut off", R"({"id":7,"request":"{\"id\":7,)", 7},
        {"no id anywhere", message(R"({"cmd":"notify"})", "http://x/"), nullptr},
    };
    for (const auto& c : cases) {
        auto reply = parsed(handle_bridge_message(app, "main", c.raw, allow));
        EXPECT_EQ(reply["id"], c.id) << c.name;
        EXPECT_EQ(reply["ok"], false) << c.name;
    }
}

// The page bridge's own form: the application's permission authority decides,
// and without one every call is refused.
TEST(CommandBridge, TheApplicationsAuthorityDecides) {
    std::vector<nlohmann::json> ran;
    App app = app_recording_notify(ran);
    const std::string call = R"({"id":8,"cmd":"notify","args":{"title":"t","body":"b"}})";
    const std::string allowed = R"({"id":8,"ok":true,"value":null})";
    const std::string refused = R"({"id":8,"ok":false,"error":"Command notify not allowed by ACL"})";

    // With no decide argument the bridge asks app.acl, and with none set the call is refused.
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", message(call, "http://localhost:8000/app"))), parsed(refused))
        << "no authority";

    app.acl = std::make_shared<PermissionAuthority>((*build_config(nullptr))->manifests);
    ASSERT_TRUE(grant_page_permissions(app, *url::parse("http://localhost:8000/*")));
    struct Case {
        std::string label, url, reply;
    } cases[] = {
        {"main", "http://localhost:8000/app", allowed},
        {"main", "http://127.0.0.1:8000/app", refused},
        {"other", "http://localhost:8000/app", refused},
    };
    // Another host or another window label is refused, so the grant here is bound to window main
    // as well as to the pattern.
    for (const auto& c : cases)
        EXPECT_EQ(parsed(handle_bridge_message(app, c.label, message(call, c.url))), parsed(c.reply))
            << c.label << " " << c.url;
    EXPECT_EQ(ran.size(), 1u);
}

TEST(CommandBridge, LeadingCallId) {
    struct Case {
        std::string text;
        std::optional<long long> id;
    } cases[] = {
        {R"({"id":12,"cmd":"x"})", 12}, {R"({"id":0})", 0}, {R"({"id":1234567890123,)", 1234567890123},
        {R"({"id":1234567890123456,)", std::nullopt}, {R"({"id":-1,)", std::nullopt}, {R"({"id":"1",)", std::nullopt},
        {R"({ "id":1,)", std::nullopt}, {R"({"id":1)", std::nullopt}, {"", std::nullopt},
    };
    // An id is read only from text starting exactly with {"id": followed by digits and then a
    // comma or closing brace. A space, sign, quote or missing terminator gives nullopt. Thirteen
    // digits are accepted and sixteen are not.
    for (const auto& c : cases) EXPECT_EQ(leading_call_id(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace olvary::window
