#include "platform/linux/page_bridge.hpp"

#include "app/acl.hpp"
#include "app/assets.hpp"
#include "platform/linux/opener.hpp"
#include "window/command_bridge.hpp"
#include "window/links.hpp"

namespace olvary::linux_host {

namespace {

// The host's own script world: the page cannot see the message handler
// registered there, only the relay script talks to it.
constexpr const char* kHostWorld = "olvary-host";
constexpr const char* kHandlerName = "olvary";

struct BridgeContext {
    App* app;
    std::string label;
    url::Url web_app;
};

void add_script(WebKitUserContentManager* manager, const char* asset, WebKitUserContentInjectedFrames frames,
                const char* world) {
    auto text = embedded_asset(asset);
    if (!text) return;
    std::string source(*text);
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    std::string message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = text ? text : "";
        g_free(text);
    }
    std::string answer = window::handle_bridge_message(
        *ctx->app, ctx->label, message,
        [ctx](const std::string& command, const std::string& label, const std::string& page_url) -> Status {
            if (!ctx->app->acl) return std::unexpected("Command " + command + " not allowed by ACL");
            return ctx->app->acl->decide(command, label, page_url);
        });
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

const char* request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

bool is_http(const std::string& uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("HTTP://") ||
           uri.starts_with("HTTPS://");
}

// WebKitGTK asks the same question for sub-frames as for the top-level page
// and does not say which frame a navigation is for. Loads that neither the
// user nor a link started (a frame's own address, a script's redirect) are
// therefore let through here and judged when their response arrives, where
// the main frame can be told apart; everything else is judged now.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            std::string uri = request_uri(action);
            bool unprompted = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
                              !webkit_navigation_action_is_user_gesture(action);
            if (unprompted && is_http(uri)) return FALSE;
            if (window::decide_navigation(ctx->web_app, uri, open_in_browser) == window::NavigationDecision::Cancel) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            window::refuse_new_window(request_uri(action), open_in_browser);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (window::decide_navigation(ctx->web_app, uri ? uri : "", open_in_browser) ==
                window::NavigationDecision::Cancel) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// A main-frame load let through above that never got a response (an
// unreachable foreign host) would otherwise end on an error page in the
// window: hand it to the browser instead and keep the current page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    if (!failing_uri || !error) return FALSE;
    if (error->domain == WEBKIT_POLICY_ERROR) return FALSE;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    if (!is_http(failing_uri)) return FALSE;
    return window::decide_navigation(ctx->web_app, failing_uri, open_in_browser) == window::NavigationDecision::Cancel;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    window::refuse_new_window(request_uri(action), open_in_browser);
    return nullptr;
}

void free_context(gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); }

}  // namespace

void install_page_bridge(App& app, WebKitWebView* view, const std::string& label, const url::Url& web_app) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);

    add_script(manager, "host-relay.js", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kHostWorld);
    add_script(manager, "host-bridge.js", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    add_script(manager, "page-bridge.js", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);

    // One context per signal connection, each freed with its connection.
    auto context = [&] { return new BridgeContext{&app, label, web_app}; };
    g_signal_connect_data(manager, "script-message-with-reply-received::olvary", G_CALLBACK(on_bridge_message),
                          context(), free_context, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kHostWorld);

    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), context(), free_context,
                          GConnectFlags(0));
    g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), context(), free_context, GConnectFlags(0));
    g_signal_connect_data(view, "create", G_CALLBACK(on_create), nullptr, nullptr, GConnectFlags(0));
}

}  // namespace olvary::linux_host
