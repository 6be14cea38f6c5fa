#include "platform/linux/page_bridge.hpp"

#include "app/acl.hpp"
#include "app/assets.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/opener.hpp"
#include "window/command_bridge.hpp"
#include "window/links.hpp"
#include "window/notify.hpp"

namespace olvary::platform {

namespace {

// The host's own script world: the page cannot see the message handlers
// registered there, only the relay script talks to them.
constexpr const char* kHostWorld = "olvary-host";
constexpr const char* kCallHandler = "olvary";
constexpr const char* kInputHandler = "olvaryInput";
constexpr const char* kOpenHandler = "olvaryOpen";
constexpr const char* kWithdrawHandler = "olvaryWithdraw";
constexpr const char* kBridgeKey = "olvary-page-bridge";
// An announced window-opening call is an address and an origin.
constexpr std::size_t kMaxAnnouncement = 64 * 1024;

// One per view, shared by all of its signal handlers and freed with the view.
struct BridgeContext {
    App* app;
    std::string label;
    url::Url web_app;
    std::string web_app_origin;
    window::GestureBudget gestures;
    window::NewWindowRule new_windows;
    window::LaunchPace late_launches;
    bool input_in_sub_frame = false;
};

// The hand-over of a navigation judged late, which no input event paid for.
window::OpenInBrowser paced_open(BridgeContext* ctx) {
    return [ctx](const std::string& uri) {
        if (ctx->late_launches.allow(window::LaunchPace::Clock::now())) open_in_browser(uri);
    };
}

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

std::string string_of(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    char* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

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
    reply_with(value, reply, answer.c_str());
    return TRUE;
}

// The host script of the frame that got the latest user input says whether
// it is the top-level one.
gboolean on_input_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    if (jsc_value_is_boolean(value)) ctx->input_in_sub_frame = !jsc_value_to_boolean(value);
    reply_with(value, reply, nullptr);
    return TRUE;
}

// A frame's window-opening call, announced by the host script of that frame.
gboolean on_open_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    if (text.size() > kMaxAnnouncement) return TRUE;
    auto call = nlohmann::json::parse(text, nullptr, false);
    if (!call.is_object() || !call.contains("url") || !call["url"].is_string() || !call.contains("origin") ||
        !call["origin"].is_string())
        return TRUE;
    if (call["origin"].get<std::string>() != ctx->web_app_origin) return TRUE;
    std::string address = call["url"].get<std::string>();
    if (ctx->new_windows.announced(address, window::NewWindowRule::Clock::now())) open_in_browser(address);
    return TRUE;
}

// The web app's standard Notification asks to withdraw one it showed.
gboolean on_withdraw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    if (text.size() > kMaxAnnouncement) return TRUE;
    auto call = nlohmann::json::parse(text, nullptr, false);
    if (!call.is_object() || !call.contains("ref") || !call["ref"].is_string() || !call.contains("origin") ||
        !call["origin"].is_string())
        return TRUE;
    if (call["origin"].get<std::string>() != ctx->web_app_origin) return TRUE;
    const std::string ref = call["ref"].get<std::string>();
    if (window::is_page_ref(ref)) withdraw_notification(ref);
    return TRUE;
}

gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<BridgeContext*>(data)->gestures.note_input();
    return FALSE;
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

void new_window_requested(BridgeContext* ctx, WebKitNavigationAction* action) {
    std::string uri = request_uri(action);
    if (ctx->new_windows.requested(uri, webkit_navigation_action_is_user_gesture(action), ctx->gestures,
                                   window::NewWindowRule::Clock::now()))
        window::refuse_new_window(uri, open_in_browser);
}

// WebKitGTK asks the same question for sub-frames as for the top-level page
// and does not say which frame a navigation is for. What cannot be judged
// yet is let through and judged where the main frame can be told apart: at
// its response, or when it fails to show an address of another scheme.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            window::NavigationRequest request{request_uri(action), webkit_navigation_action_is_user_gesture(action) != 0,
                                              ctx->input_in_sub_frame};
            if (window::decide_navigation_early(ctx->web_app, request, ctx->gestures, open_in_browser) ==
                window::EarlyDecision::Cancel) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            new_window_requested(
                ctx, webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (window::decide_navigation(ctx->web_app, uri ? uri : "", paced_open(ctx)) ==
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

// Only the main frame's loads end here. One let through above that never got
// a response (an unreachable foreign host) or that WebKit cannot show (an
// address of another scheme) would otherwise end on an error page in the
// window: the navigation rule hands it over instead and the page stays.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    if (!failing_uri || !error) return FALSE;
    bool unshowable = g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
    if (error->domain == WEBKIT_POLICY_ERROR && !unshowable) return FALSE;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    if (!unshowable && !is_http(failing_uri)) return FALSE;
    return window::decide_navigation(ctx->web_app, failing_uri, paced_open(ctx)) == window::NavigationDecision::Cancel;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    new_window_requested(static_cast<BridgeContext*>(data), action);
    return nullptr;
}

void free_context(gpointer data) { delete static_cast<BridgeContext*>(data); }

}  // namespace

void install_page_bridge(App& app, WebKitWebView* view, const std::string& label, const url::Url& web_app) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);

    add_script(manager, "host-relay.js", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kHostWorld);
    add_script(manager, "host-bridge.js", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    add_script(manager, "page-bridge.js", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);

    auto* ctx = new BridgeContext{&app, label, web_app, web_app.origin()};
    g_object_set_data_full(G_OBJECT(view), kBridgeKey, ctx, free_context);

    g_signal_connect(manager, "script-message-with-reply-received::olvary", G_CALLBACK(on_bridge_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryInput", G_CALLBACK(on_input_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryOpen", G_CALLBACK(on_open_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryWithdraw", G_CALLBACK(on_withdraw_message),
                     ctx);
    for (const char* name : {kCallHandler, kInputHandler, kOpenHandler, kWithdrawHandler})
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, kHostWorld);

    // Window-opening calls of the web app's own pages reach the new-window
    // rule with or without a user gesture; the rule itself decides.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);

    g_signal_connect(view, "button-press-event", G_CALLBACK(on_user_input), ctx);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_user_input), ctx);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), ctx);
    g_signal_connect(view, "create", G_CALLBACK(on_create), ctx);
}

bool tell_web_app(WebKitWebView* view, const std::string& event, const std::string& detail) {
    auto* ctx = static_cast<BridgeContext*>(g_object_get_data(G_OBJECT(view), kBridgeKey));
    if (!ctx) return false;
    // The origin is checked in the document itself, in the host's world,
    // where the page can change neither the check nor what it reads.
    const std::string script = "if (self.origin === " + nlohmann::json(ctx->web_app_origin).dump() +
                               ") document.dispatchEvent(new CustomEvent(" + nlohmann::json(event).dump() +
                               ", {detail: " + nlohmann::json(detail).dump() + "}));";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kHostWorld, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
}

}  // namespace olvary::platform
