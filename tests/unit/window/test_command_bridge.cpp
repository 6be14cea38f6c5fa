/*
 * Tests handle_bridge_message. It takes the app, the window label, the raw text the page sent and
 * a decision callback. The text is JSON holding the request (itself JSON text) and the calling
 * frame's url. The handler parses the request, asks the callback with command, label and url, and
 * only on approval runs the command registered in app.commands. Every outcome becomes a JSON reply
 * with the id and either ok/value or ok false/error. Text that cannot be read as a call gets id
 * null and "malformed command call".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/command_bridge.hpp"

namespace olvary::window {
namespace {

// One question put to the authority, so tests can check what it was asked.
struct Decided {
    std::string command, label, url;
};

// The authority as the pages permission set makes it: `notify` from pages of
// one origin in the window "main".
Status decide_like_pages_grant(const std::string& command, const std::string& label, const std::string& url,
                               std::vector<Decided>& log) {
    // Every question is logged, even ones that are then refused.
    log.push_back({command, label, url});
    if (command == "notify" && label == "main" && url.starts_with("http://localhost:8000/")) return {};
    return std::unexpected("Command " + command + " not allowed by ACL");
}

nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

// The request is embedded as a string field, so it is JSON text inside JSON.
std::string message(const std::string& request, const std::string& url) {
    return nlohmann::json({{"request", request}, {"url", url}}).dump();
}

TEST(CommandBridge, DecidesOnTheCallingFramesUrlBeforeRunning) {
    App app;
    std::vector<nlohmann::json> ran;
    app.commands["notify"] = [&](App&, const CommandCall& call) -> CommandResult {
        ran.push_back(call.args);
        EXPECT_EQ(call.window_label, "main");
        return nullptr;
    };
    // echo is registered but not granted: registration alone never lets a call through.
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
    // Replies are compared as parsed JSON, so key order and spacing do not matter.
    for (const auto& c : cases) 
        EXPECT_EQ(parsed(handle_bridge_message(app, "main", message(c.request, c.frame_url), decide)), parsed(c.reply));
    // Only id 1 passed the decision. The four refused calls, echo among them, never reached their
    // handlers.
    EXPECT_EQ(ran.size(), 1u) << "only the allowed call ran";
    ASSERT_EQ(log.size(), 5u);
    // The authority saw the frame's own url, not the url of the page around it.
    EXPECT_EQ(log[1].url, "http://127.0.0.1:8000/frame");
    EXPECT_EQ(log[4].command, "plugin:window|close");
}

TEST(CommandBridge, CommandErrorsAndMissingArgsReachThePage) {
    App app;
    nlohmann::json seen;
    app.commands["notify"] = [&](App&, const CommandCall& call) -> CommandResult {
        seen = call.args;
        return std::unexpected(std::string("it failed"));
    };
    // Approves every call, so only the command's own result is tested here.
    auto allow = [](const std::string&, const std::string&, const std::string&) -> Status { return {}; };
    EXPECT_EQ(parsed(handle_bridge_message(app, "main", message(R"({"id":9,"cmd":"notify"})", "http://x/"), allow)),
              parsed(R"({"id":9,"ok":false,"error":"it failed"})"));
    // A call with no args hands the command an empty object, not null.
    EXPECT_EQ(seen, nlohmann::json::object()) << "a call without args hands the command an empty object";
    // An approved call to an unregistered command still gets a reply, with "not found".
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
    // The first five rows fail before any decision. The id is echoed only when the request parsed
    // to an object with a numeric id (id 7 with a non-string cmd). The last row has a string id:
    // the reply carries id null, yet the call is decided and runs.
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
    // Exactly one decision and one run, both from the string-id row.
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace olvary::window
