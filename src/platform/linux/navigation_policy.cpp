#include "platform/linux/navigation_policy.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/translate.hpp"
#include "platform/linux/opener.hpp"
#include "state/view_settings.hpp"
#include "state/window_state.hpp"
#include "window/downloads.hpp"
#include "window/links.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kContextKey = "olvary-navigation-policy";

// One per view, shared by all of its signal handlers and freed with the view.
struct NavigationContext {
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

void refused(NavigationContext* ctx, const std::string& what, const std::string& url, const std::string& reason) {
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
    NavigationContext* ctx;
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
void ask(NavigationContext* ctx, const std::string& url, const std::string& scheme) {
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
void hand_over(NavigationContext* ctx, const std::string& url, bool by_input, bool in_app_page) {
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
window::OpenInBrowser paced_open(NavigationContext* ctx) {
    return [ctx](const std::string& uri) { hand_over(ctx, uri, false, false); };
}

// A hand-over that the latest input event pays for.
window::OpenInBrowser paid_open(NavigationContext* ctx) {
    return [ctx](const std::string& uri) { hand_over(ctx, uri, true, ctx->input_in_app_page); };
}

gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<NavigationContext*>(data)->gestures.note_input();
    return FALSE;
}

const char* request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

void new_window_requested(NavigationContext* ctx, WebKitNavigationAction* action) {
    std::string uri = request_uri(action);
    if (ctx->new_windows.requested(uri, webkit_navigation_action_is_user_gesture(action), ctx->gestures,
                                   window::NewWindowRule::Clock::now()))
        window::refuse_new_window(uri, paid_open(ctx));
}

// WebKitGTK asks the same question for sub-frames as for the top-level page
// and does not say which frame a navigation is for. What cannot be judged
// yet is let through and judged where the main frame can be told apart: at
// its response, or when it fails to show an address of another scheme.
bool decide_policy(NavigationContext* ctx, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            window::NavigationRequest request{request_uri(action), webkit_navigation_action_is_user_gesture(action) != 0,
                                              ctx->input_in_sub_frame, ctx->input_in_app_page};
            if (window::decide_navigation_early(ctx->web_app, request, ctx->gestures, paid_open(ctx)) ==
                window::EarlyDecision::Cancel) {
                webkit_policy_decision_ignore(decision);
                return true;
            }
            return false;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            new_window_requested(
                ctx, webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            webkit_policy_decision_ignore(decision);
            return true;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // Which frame a download that this response may turn into is for.
            const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
            ctx->downloads.response(uri ? uri : "", main_frame, window::DownloadGate::Clock::now());
            if (!main_frame) return false;
            if (window::decide_navigation(ctx->web_app, uri ? uri : "", paced_open(ctx)) ==
                window::NavigationDecision::Cancel) {
                webkit_policy_decision_ignore(decision);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

// Only the main frame's loads end here. One let through above that never got
// a response (an unreachable foreign host) or that WebKit cannot show (an
// address of another scheme) would otherwise end on an error page in the
// window: the navigation rule hands it over instead and the page stays.
bool load_failed(NavigationContext* ctx, const char* failing_uri, const GError* error) {
    if (!failing_uri || !error) return false;
    bool unshowable = g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
    if (error->domain == WEBKIT_POLICY_ERROR && !unshowable) return false;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
    if (!unshowable && !url::is_http_address(failing_uri)) return false;
    return window::decide_navigation(ctx->web_app, failing_uri, paced_open(ctx)) == window::NavigationDecision::Cancel;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    new_window_requested(static_cast<NavigationContext*>(data), action);
    return nullptr;
}

void free_context(gpointer data) { delete static_cast<NavigationContext*>(data); }

}  // namespace

void install_navigation_policy(WebKitWebView* view, const url::Url& web_app) {
    auto* ctx = new NavigationContext{web_app, web_app.origin(), view};
    g_object_set_data_full(G_OBJECT(view), kContextKey, ctx, free_context);
    // Window-opening calls of the web app's own pages reach the new-window
    // rule with or without a user gesture; the rule itself decides.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_user_input), ctx);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_user_input), ctx);
    g_signal_connect(view, "create", G_CALLBACK(on_create), ctx);
}

static NavigationContext* context_of(WebKitWebView* view) {
    return view ? static_cast<NavigationContext*>(g_object_get_data(G_OBJECT(view), kContextKey)) : nullptr;
}

bool navigation_decides_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    NavigationContext* ctx = context_of(view);
    return ctx && decide_policy(ctx, decision, type);
}

bool navigation_takes_failed_load(WebKitWebView* view, const char* uri, const GError* error) {
    NavigationContext* ctx = context_of(view);
    return ctx && load_failed(ctx, uri, error);
}

std::optional<std::string> refuse_download(WebKitWebView* view, const std::string& uri) {
    auto* ctx = view ? static_cast<NavigationContext*>(g_object_get_data(G_OBJECT(view), kContextKey)) : nullptr;
    if (!ctx) return std::nullopt;
    auto verdict = ctx->downloads.admit(uri, ctx->input_in_app_page, ctx->gestures, window::DownloadGate::Clock::now());
    if (verdict.save) return std::nullopt;
    refused(ctx, "saving", uri, verdict.reason);
    return verdict.reason;
}

void note_page_input(WebKitWebView* view, bool top, bool in_app_page) {
    NavigationContext* ctx = context_of(view);
    if (!ctx) return;
    ctx->input_in_sub_frame = !top;
    ctx->input_in_app_page = in_app_page;
}

void window_open_announced(WebKitWebView* view, std::string_view announcement) {
    NavigationContext* ctx = context_of(view);
    if (!ctx) return;
    auto call = window::read_open_call(announcement, ctx->web_app_origin);
    if (call && ctx->new_windows.announced(call->address, window::NewWindowRule::Clock::now()))
        hand_over(ctx, call->address, call->by_input, call->in_app_page);
}

void download_link_clicked(WebKitWebView* view, const std::string& url, bool in_app_page) {
    if (NavigationContext* ctx = context_of(view))
        ctx->downloads.link_clicked(url, in_app_page, window::DownloadGate::Clock::now());
}

}  // namespace olvary::platform
