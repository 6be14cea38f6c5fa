/*
 * Turns one bridge message into one reply text in a fixed order: the size check before any
 * parsing, then the envelope and the page text, then the frame's origin against its URL, then the
 * decide callback, and only then the handler in app.commands. The reply id is gathered along the
 * way, so most failures still answer with it. The three-argument overload builds the decide
 * callback from app.acl.
 */
#include "window/command_bridge.hpp"

#include "app/acl.hpp"
#include "text/json_text.hpp"
#include "url/url.hpp"

namespace olvary::window {

namespace {

std::string reply_text(const nlohmann::json& id, const CommandResult& result) {
    nlohmann::json reply = {{"id", id}, {"ok", result.has_value()}};
    if (result)
        reply["value"] = *result;
    else
        reply["error"] = result.error();
    // Compact output; the replace handler makes the dump substitute invalid UTF-8 in a value or
    // error text instead of throwing.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json id_value(std::optional<long long> id) { return id ? nlohmann::json(*id) : nlohmann::json(nullptr); }

std::string refusal(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

// Only a frame that really has its URL's (non-opaque) origin speaks for that URL.
bool origin_matches_url(const nlohmann::json& envelope, const std::string& page_url) {
    auto origin = envelope.find("origin");
    if (origin == envelope.end() || !origin->is_string()) return false;
    auto page = url::parse(page_url);
    if (!page) return false;
    std::string expected = page->origin();
    // An opaque page origin ("null") never matches, even when the frame also reports "null".
    return expected != "null" && origin->get<std::string>() == expected;
}

}  // namespace

// Accepts only the exact prefix with no spaces, then 1 to 15 digits followed by ',' or '}':
// {"id":42,"cmd":...} gives 42, while {"id": 42, or a 16-digit id gives nothing.
std::optional<long long> leading_call_id(std::string_view text) {
    constexpr std::string_view prefix = "{\"id\":";
    if (!text.starts_with(prefix)) return std::nullopt;
    long long id = 0;
    std::size_t i = prefix.size();
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (digits == 15) return std::nullopt;
        id = id * 10 + (text[i] - '0');
    }
    if (digits == 0 || i >= text.size() || (text[i] != ',' && text[i] != '}')) return std::nullopt;
    return id;
}

std::string handle_bridge_message(App& app, const std::string& window_label, const std::string& message,
                                  const DecideCall& decide) {
    // Checked before anything is parsed; only the cheap prefix read recovers an id for this reply.
    if (message.size() > kMaxBridgeMessage)
        return reply_text(id_value(leading_call_id(message)),
                          std::unexpected("command call too large: more than " +
                                          std::to_string(kMaxBridgeMessage) + " bytes"));

    // Id precedence: the message's leading id, replaced by an integer envelope id, then, if there
    // is still none, the page text's leading id; an "id" in a parsed page text overrides all of
    // these, and a non-integer one clears it.
    nlohmann::json id = id_value(leading_call_id(message));
    auto envelope = nlohmann::json::parse(text::repair_lone_surrogate_escapes(message), nullptr, false);
    if (!envelope.is_object() || !envelope.contains("request") || !envelope["request"].is_string() ||
        !envelope.contains("url") || !envelope["url"].is_string())
        return reply_text(id, std::unexpected(std::string("malformed command call")));
    if (envelope.contains("id") && envelope["id"].is_number_integer()) id = envelope["id"];

    const std::string request_text = envelope["request"].get<std::string>();
    if (id.is_null()) id = id_value(leading_call_id(request_text));
    auto request = nlohmann::json::parse(text::repair_lone_surrogate_escapes(request_text), nullptr, false);
    if (request.is_object() && request.contains("id"))
        id = request["id"].is_number_integer() ? request["id"] : nlohmann::json(nullptr);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return reply_text(id, std::unexpected(std::string("malformed command call")));

    std::string command = request["cmd"].get<std::string>();
    std::string page_url = envelope["url"].get<std::string>();
    if (!origin_matches_url(envelope, page_url)) return reply_text(id, std::unexpected(refusal(command)));
    // Without a decide callback every call is refused.
    if (Status allowed = decide ? decide(command, window_label, page_url) : Status(std::unexpected(refusal(command)));
        !allowed)
        return reply_text(id, std::unexpected(allowed.error()));

    // Looked up only after the decision, so a refused name gets the refusal even when no handler
    // exists.
    auto handler = app.commands.find(command);
    if (handler == app.commands.end())
        return reply_text(id, std::unexpected("command " + command + " not found"));

    // A call without "args" gets an empty object rather than null.
    CommandCall call{window_label, page_url, request.contains("args") ? request["args"] : nlohmann::json::object()};
    return reply_text(id, handler->second(app, call));
}

std::string handle_bridge_message(App& app, const std::string& window_label, const std::string& message) {
    const PermissionAuthority* acl = app.acl.get();
    return handle_bridge_message(app, window_label, message,
                                 [acl](const std::string& command, const std::string& label, const std::string& page_url) {
                                     if (!acl) return Status(std::unexpected(refusal(command)));
                                     return acl->decide(command, label, page_url);
                                 });
}

}  // namespace olvary::window
