#include "platform/linux/page_bridge.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/translate.hpp"
#include "app/acl.hpp"
#include "app/assets.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/opener.hpp"
#include "state/view_settings.hpp"
#include "state/window_state.hpp"
#include "window/command_bridge.hpp"
#include "window/downloads.hpp"
#include "window/links.hpp"
#include "url/url.hpp"
#include "window/notify.hpp"

namespace olvary::platform {

namespace {

// The host's own script world: the page cannot see the message handlers
// registered there, only the relay script talks to them.
constexpr const char* kHostWorld = "olvary-host";
constexpr const char* kCallHandler = "olvary";
constexpr const char* kInputHandler = "olvaryInput";
constexpr const char* kOpenHandler = "olvaryOpen";
constexpr const char* kDownloadHandler = "olvaryDownload";
constexpr const char* kWithdrawHandler = "olvaryWithdraw";
// An announced window-opening call or download is an address and an origin.
constexpr std::size_t kMaxAnnouncement = 64 * 1024;
constexpr const char* kContextKey = "olvary-page-bridge";

// One per view, shared by all of its signal handlers and freed with the view.
struct BridgeContext {
    App* app;
    std::string label;
    url::Url web_app;
    std::string web_app_origin;
    WebKitWebView* view;
    window::GestureBudget gestures;
    window::NewWindowRule new_windows;
    window::HandoverGate handovers;
    window::DownloadGate downloads;
    bool input_in_sub_frame = false;
    bool input_in_app_page = false;
    // The scheme whose question is on screen: one question at a time.
    std::string asking;
    // A page that keeps trying must not fill the error stream.
    window::LaunchPace refusal_lines{20, std::chrono::milliseconds(200)};
};

std::optional<std::filesystem::path> settings_file() {
    auto dir = state::default_state_directory([](const char* name) { return std::getenv(name); });
    if (!dir) return std::nullopt;
    return *dir / state::kSettingsFileName;
}

std::optional<bool> remembered(const std::string& scheme) {
    auto file = settings_file();
    if (!file) return std::nullopt;
    return state::remembered_scheme(state::load_settings(*file).settings, scheme);
}

// Read again just before writing, so that the zoom level (or anything else
// written since) is kept.
void remember(const std::string& scheme, bool open) {
    auto file = settings_file();
    if (!file) return;
    auto loaded = state::load_settings(*file);
    state::remember_scheme(loaded.settings, scheme, open);
    auto saved = state::save_settings(*file, loaded.settings, loaded.unreadable);
    if (!saved) std::fprintf(stderr, "olvary: couldn't keep the answer for %s: links: %s\n", scheme.c_str(),
                             saved.error().c_str());
}

std::string shown_address(const std::string& url) {
    constexpr std::size_t kShown = 200;
    return url.size() > kShown ? url.substr(0, kShown) + "..." : url;
}

void refused(BridgeContext* ctx, const std::string& what, const std::string& url, const std::string& reason) {
    if (!ctx->refusal_lines.allow(window::LaunchPace::Clock::now())) return;
    std::fprintf(stderr, "olvary: not %s %s: %s\n", what.c_str(), shown_address(url).c_str(), reason.c_str());
}

std::string handler_name(const std::string& scheme) {
    std::string name = "another program";
    if (GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str())) {
        if (const char* display = g_app_info_get_display_name(info); display && *display) name = display;
        g_object_unref(info);
    }
    return name;
}

struct Question {
    BridgeContext* ctx;
    std::string url;
    std::string scheme;
    GtkWidget* always;
};

void on_answer(GtkDialog* dialog, gint response, gpointer data) {
    auto* q = static_cast<Question*>(data);
    const bool open = response == GTK_RESPONSE_ACCEPT;
    const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
    if (answered && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(q->always))) remember(q->scheme, open);
    if (open)
        open_in_browser(q->url);
    else
        refused(q->ctx, "opening", q->url, "the user said no");
    q->ctx->asking.clear();
    gtk_widget_destroy(GTK_WIDGET(dialog));
    delete q;
}

// "Open this link with …?", modal on the window, with "Always for <scheme>:
// links"; Cancel is the default, so that a key press meant for the page
// does not agree.
void ask(BridgeContext* ctx, const std::string& url, const std::string& scheme) {
    if (!ctx->asking.empty()) {
        refused(ctx, "opening", url, "another link is waiting for an answer");
        return;
    }
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(ctx->view));
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    const std::string program = handler_name(scheme);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               fill(tr("Open this link with {1}?"), {program}).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", shown_address(url).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), tr("Open link"));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), tr("_Cancel"), GTK_RESPONSE_REJECT, tr("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    const std::string label = fill(tr("_Always for {1}: links"), {scheme});
    GtkWidget* always = gtk_check_button_new_with_mnemonic(label.c_str());
    gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), always, FALSE, FALSE,
                       0);
    gtk_widget_show(always);
    ctx->asking = scheme;
    auto* question = new Question{ctx, url, scheme, always};
    g_signal_connect(dialog, "response", G_CALLBACK(on_answer), question);
    gtk_widget_show(dialog);
}

// Every address that would leave the program passes here.
void hand_over(BridgeContext* ctx, const std::string& url, bool by_input, bool in_app_page) {
    window::HandoverAnswer answer =
        ctx->handovers.judge({url, by_input, in_app_page}, remembered, window::LaunchPace::Clock::now());
    switch (answer.verdict) {
        case window::HandoverVerdict::Open:
            open_in_browser(url);
            return;
        case window::HandoverVerdict::Ask:
            // Nothing to ask about when no program takes the scheme: the
            // launch would fail without a word, as it always has.
            if (GAppInfo* info = g_app_info_get_default_for_uri_scheme(answer.scheme.c_str())) {
                g_object_unref(info);
                ask(ctx, url, answer.scheme);
            }
            return;
        case window::HandoverVerdict::Refuse:
            refused(ctx, "opening", url, answer.reason);
            return;
    }
}

// The hand-over of a navigation judged late, which no input event paid for.
window::OpenInBrowser paced_open(BridgeContext* ctx) {
    return [ctx](const std::string& uri) { hand_over(ctx, uri, false, false); };
}

// A hand-over that the latest input event pays for.
window::OpenInBrowser paid_open(BridgeContext* ctx) {
    return [ctx](const std::string& uri) { hand_over(ctx, uri, true, ctx->input_in_app_page); };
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
    std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    if (text.size() > kMaxAnnouncement) return TRUE;
    auto input = nlohmann::json::parse(text, nullptr, false);
    if (!input.is_object() || !input.contains("top") || !input["top"].is_boolean()) return TRUE;
    const bool top = input["top"].get<bool>();
    ctx->input_in_sub_frame = !top;
    ctx->input_in_app_page = top && input.contains("origin") && input["origin"].is_string() &&
                             input["origin"].get<std::string>() == ctx->web_app_origin;
    return TRUE;
}

// A host script's announcement: a JSON object whose named members are all
// strings, or nothing. It is answered at once; its content is the caller's.
std::optional<nlohmann::json> read_announcement(JSCValue* value, WebKitScriptMessageReply* reply,
                                                std::initializer_list<const char*> strings) {
    std::string text = string_of(value);
    reply_with(value, reply, nullptr);
    if (text.size() > kMaxAnnouncement) return std::nullopt;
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
    if (!call || !call->contains("top") || !(*call)["top"].is_boolean()) return TRUE;
    const bool app_page = (*call)["top"].get<bool>() && (*call)["origin"].get<std::string>() == ctx->web_app_origin;
    ctx->downloads.link_clicked((*call)["url"].get<std::string>(), app_page, window::DownloadGate::Clock::now());
    return TRUE;
}

// A frame's window-opening call, announced by the host script of that frame.
gboolean on_open_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    auto call = read_announcement(value, reply, {"url", "origin"});
    if (!call || (*call)["origin"].get<std::string>() != ctx->web_app_origin) return TRUE;
    std::string address = (*call)["url"].get<std::string>();
    const bool by_input = call->contains("input") && (*call)["input"].is_boolean() && (*call)["input"].get<bool>();
    const bool top = call->contains("top") && (*call)["top"].is_boolean() && (*call)["top"].get<bool>();
    if (ctx->new_windows.announced(address, window::NewWindowRule::Clock::now()))
        hand_over(ctx, address, by_input, by_input && top);
    return TRUE;
}

// The web app's standard Notification asks to withdraw one it showed.
gboolean on_withdraw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* ctx = static_cast<BridgeContext*>(data);
    auto call = read_announcement(value, reply, {"ref", "origin"});
    if (!call || (*call)["origin"].get<std::string>() != ctx->web_app_origin) return TRUE;
    const std::string ref = (*call)["ref"].get<std::string>();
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

bool is_http(const std::string& uri) { return url::is_http_address(uri); }

void new_window_requested(BridgeContext* ctx, WebKitNavigationAction* action) {
    std::string uri = request_uri(action);
    if (ctx->new_windows.requested(uri, webkit_navigation_action_is_user_gesture(action), ctx->gestures,
                                   window::NewWindowRule::Clock::now()))
        window::refuse_new_window(uri, paid_open(ctx));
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
                                              ctx->input_in_sub_frame, ctx->input_in_app_page};
            if (window::decide_navigation_early(ctx->web_app, request, ctx->gestures, paid_open(ctx)) ==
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
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // Which frame a download that this response may turn into is for.
            const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
            ctx->downloads.response(uri ? uri : "", main_frame, window::DownloadGate::Clock::now());
            if (!main_frame) return FALSE;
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

    auto* ctx = new BridgeContext{&app, label, web_app, web_app.origin(), view};
    g_object_set_data_full(G_OBJECT(view), kContextKey, ctx, free_context);

    g_signal_connect(manager, "script-message-with-reply-received::olvary", G_CALLBACK(on_bridge_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryInput", G_CALLBACK(on_input_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryOpen", G_CALLBACK(on_open_message), ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryDownload", G_CALLBACK(on_download_message),
                     ctx);
    g_signal_connect(manager, "script-message-with-reply-received::olvaryWithdraw", G_CALLBACK(on_withdraw_message),
                     ctx);
    for (const char* name : {kCallHandler, kInputHandler, kOpenHandler, kDownloadHandler, kWithdrawHandler})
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

std::optional<std::string> refuse_download(WebKitWebView* view, const std::string& uri) {
    auto* ctx = view ? static_cast<BridgeContext*>(g_object_get_data(G_OBJECT(view), kContextKey)) : nullptr;
    if (!ctx) return std::nullopt;
    auto verdict = ctx->downloads.admit(uri, ctx->input_in_app_page, ctx->gestures, window::DownloadGate::Clock::now());
    if (verdict.save) return std::nullopt;
    refused(ctx, "saving", uri, verdict.reason);
    return verdict.reason;
}

bool tell_web_app(WebKitWebView* view, const std::string& event, const std::string& detail) {
    auto* ctx = static_cast<BridgeContext*>(g_object_get_data(G_OBJECT(view), kContextKey));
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
