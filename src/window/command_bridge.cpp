#include "window/command_bridge.hpp"

namespace olvary::window {

namespace {

std::string reply_text(const nlohmann::json& id, const CommandResult& result) {
    nlohmann::json reply = {{"id", id}, {"ok", result.has_value()}};
    if (result)
        reply["value"] = *result;
    else
        reply["error"] = result.error();
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string handle_bridge_message(App& app, const std::string& window_label, const std::string& message,
                                  const DecideCall& decide) {
    nlohmann::json id = nullptr;
    auto envelope = nlohmann::json::parse(message, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("request") || !envelope["request"].is_string() ||
        !envelope.contains("url") || !envelope["url"].is_string())
        return reply_text(id, std::unexpected(std::string("malformed command call")));

    auto request = nlohmann::json::parse(envelope["request"].get<std::string>(), nullptr, false);
    if (request.is_object() && request.contains("id") && request["id"].is_number_integer()) id = request["id"];
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return reply_text(id, std::unexpected(std::string("malformed command call")));

    std::string command = request["cmd"].get<std::string>();
    std::string page_url = envelope["url"].get<std::string>();
    if (Status allowed = decide ? decide(command, window_label, page_url)
                                : Status(std::unexpected("Command " + command + " not allowed by ACL"));
        !allowed)
        return reply_text(id, std::unexpected(allowed.error()));

    auto handler = app.commands.find(command);
    if (handler == app.commands.end())
        return reply_text(id, std::unexpected("command " + command + " not found"));

    CommandCall call{window_label, page_url, request.contains("args") ? request["args"] : nlohmann::json::object()};
    return reply_text(id, handler->second(app, call));
}

}  // namespace olvary::window
