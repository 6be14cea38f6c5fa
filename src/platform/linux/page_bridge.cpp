/*
 * Links a web view's scripts with the host in both directions. install_page_bridge injects three
 * embedded scripts, stores a per-view BridgeContext on the view, and registers five reply-capable
 * handlers in the host's own world. Each handler answers at once: the call handler with
 * window::handle_bridge_message's answer, the others with null. Those others then check the JSON
 * and pass it to the navigation-policy or notification functions. tell_web_app runs a script in
 * the host world that raises a DOM event only in a document whose origin is the web app's, and it
 * returns false for a view that was never installed.
 */
#include "platform/linux/page_bridge.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/assets.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/notifications.hpp"
#include "window/command_bridge.hpp"
#include "window/links.hpp"
#include "window/notify.hpp"

namespace olvary::platform {

namespace {

// The host's own script world: the page cannot see the message handlers
// registered there, only the relay script talks to them.
constexpr const char* kHostWorld = "olvary-host";
// These names must match the signal details connected in install_page_bridge.
constexpr const char* kCallHandler = "olvary";
constexpr const char* kInputHandler = "olvaryInput";
constexpr const char* kOpenHandler = "olvaryOpen";
constexpr const char* kDownloadHandler = "olvaryDownload";
constexpr const char* kWithdrawHandler = "olvaryWithdraw";
// The key under which the BridgeContext is stored on the view and found again by tell_web_app.
constexpr const char* kContextKey = "olvary-page-bridge";

// One per view, freed with it.
struct BridgeContext {
    App* app;
    std::string label;
    // Compared with the origins the host scripts report, to tell the web app's own page from
    // others.
    std::string web_app_origin;
    WebKitWebView* view;
};

void add_script(WebKitUserContentManager* manager, const char* asset, WebKitUserContentInjectedFrames frames,
                const char* world) {
    // A missing asset leaves that script out without any error.
    auto text = embedded_asset(asset);
    if (!text) return;
    std::string source(*text);
    // A null world injects into the page's own world, where the page's scripts run.
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference, so this one is dropped.
    webkit_user_script_unref(script);
}

// Any value that is not a string, such as a number or an object, reads as "".
std::string string_of(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    char* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A null text replies with JavaScript null instead of a string.
void reply_with(JSCValue* value, WebKitScriptMessageReply* reply, const char* text) {
    JSCValue* result = text ? jsc_value_new_string(jsc_value_get_context(value), text)
                            : jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    std::string answer = window::handle_bridge_message(*ctx->app, ctx->label, string_of(value));
    // The answer is always sent as a string, so an empty answer arrives as "" and not null.
    reply_with(value, reply, answer.c_str());
    return TRUE;
}

// The host script of the frame that got the latest user input says whether
// it is the top-level one.
gboolean on_input_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    // Oversized or malformed input is dropped after the reply has already gone out.
    if (text.size() > window::kMaxAnnouncement) return TRUE;
    auto input = nlohmann::json::parse(text, nullptr, false);
    if (!input.is_object() || !input.contains("top") || !input["top"].is_boolean()) return TRUE;
    const bool top = input["top"].get<bool>();
    // in_app_page is true only for the top frame whose reported origin equals the web app's; a
    // same-origin subframe gives false.
    note_page_input(ctx->view, top,
                    top && input.contains("origin") && input["origin"].is_string() &&
                        input["origin"].get<std::string>() == ctx->web_app_origin);
    return TRUE;
}

// A host script's announcement: a JSON object whose named members are all
// strings, or nothing. It is answered at once; its content is the caller's.
std::optional<nlohmann::json> read_announcement(JSCValue* value, WebKitScriptMessageReply* reply,
                                                std::initializer_list<const char*> strings) {
    std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    // Text longer than window::kMaxAnnouncement is dropped before parsing; parsing does not throw,
    // and bad JSON yields a non-object.
    if (text.size() > window::kMaxAnnouncement) return std::nullopt;
    auto call = nlohmann::json::parse(text, nullptr, false);
    if (!call.is_object()) return std::nullopt;
    for (const char* name : strings)
        if (!call.contains(name) || !call[name].is_string()) return std::nullopt;
    return call;
}

// A click on a download link, reported by the host script of its frame.
gboolean on_download_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    auto call = read_announcement(value, reply, {"url", "origin"});
    // "top" must be a boolean; the named string members were already checked by read_announcement.
    if (!call || !call->contains("top") || !(*call)["top"].is_boolean()) return TRUE;
    const bool app_page = (*call)["top"].get<bool>() && (*call)["origin"].get<std::string>() == ctx->web_app_origin;
    download_link_clicked(ctx->view, (*call)["url"].get<std::string>(), app_page);
    return TRUE;
}

// A frame's window-opening call, announced by the host script of that frame.
gboolean on_open_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    const std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    // The raw text is passed on; window_open_announced does its own checking.
    window_open_announced(ctx->view, text);
    return TRUE;
}

// The web app's standard Notification asks to withdraw one it showed.
gboolean on_withdraw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    auto call = read_announcement(value, reply, {"ref", "origin"});
    // A withdraw from any origin other than the web app's is ignored.
    if (!call || (*call)["origin"].get<std::string>() != ctx->web_app_origin) return TRUE;
    const std::string ref = (*call)["ref"].get<std::string>();
    // Only refs that window::is_page_ref accepts reach the notification tracker.
    if (window::is_page_ref(ref)) withdraw_notification(ref);
    return TRUE;
}

}  // namespace

void install_page_bridge(App& app, WebKitWebView* view, const std::string& label, const url::Url& web_app) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);

    add_script(manager, "host-relay.js", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kHostWorld);
    add_script(manager, "host-bridge.js", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    add_script(manager, "page-bridge.js", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);

    // Freed by the destroy function when the view is finalized or the key is set again.
    auto* ctx = new BridgeContext{&app, label, web_app.origin(), view};
    g_object_set_data_full(G_OBJECT(view), kContextKey, ctx,
                           [](gpointer data) { delete static_cast<BridgeContext*>(data); });

    g_signal_connect(manager, "script-message-with-reply-received::olvary", G_CALLBACK(on_bridge_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryInput", G_CALLBACK(on_input_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryOpen", G_CALLBACK(on_open_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryDownload", G_CALLBACK(on_download_message),
                     ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryWithdraw", G_CALLBACK(on_withdraw_message),
                     ctx);
    // Registered only in the host world, so the page's own world cannot post to these handlers.
    for (const char* name : {kCallHandler, kInputHandler, kOpenHandler, kDownloadHandler, kWithdrawHandler})
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, kHostWorld);
}

// Each string is JSON-encoded into the script, so the event name and detail stay string literals
// whatever they contain.
bool tell_web_app(WebKitWebView* view, const std::string& event, const std::string& detail) {
    auto* ctx = static_cast<BridgeContext*>(g_object_get_data(G_OBJECT(view), kContextKey));
    if (!ctx) return false;
    // The origin is checked in the document itself, in the host's world,
    // where the page can change neither the check nor what it reads.
    const std::string script = "if (self.origin === " + nlohmann::json(ctx->web_app_origin).dump() +
                               ") document.dispatchEvent(new CustomEvent(" + nlohmann::json(event).dump() +
                               ", {detail: " + nlohmann::json(detail).dump() + "}));";
    // No callback is given: true means the script was handed to the view, not that the event was
    // dispatched.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kHostWorld, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
}

}  // namespace olvary::platform
