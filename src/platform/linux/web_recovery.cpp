#include "platform/linux/web_recovery.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/address.hpp"
#include "platform/linux/host.hpp"
#include "url/url.hpp"
#include "window/page_watch.hpp"
#include "window/recovery.hpp"

namespace olvary::platform {

namespace {

using window::LoadFailure;

// A main-frame load that has not committed by then is given up.
constexpr guint kLoadTimeoutSeconds = 30;

struct Recovery {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    url::Url web_app;
    window::RetrySchedule schedule;
    window::CrashLimit crashes;
    // Bumped by every load the program asks for: a failure handled later
    // is dropped when a newer load has been asked for since.
    unsigned generation = 0;
    unsigned load_generation = 0;   // the generation the current load started in
    unsigned failures = 0;          // only the latest failure handled later counts
    bool error_shown = false;       // the error page is up or on its way
    bool error_retries = false;     // ... and retries by itself
    bool error_loading = false;     // our own page's load was asked for ...
    bool error_started = false;     // ... and has started: events before that are the old load's
    bool established = false;       // a page of the web app loaded since the last failure
    bool timed_out = false;
    std::string tls_failed_uri;
    std::string server_error_uri;   // a 5xx answer that was refused
    int server_error_status = 0;
    std::string target;             // what the error page retries
    guint retry_timer = 0;
    guint load_timer = 0;
    unsigned redirects = 0;         // of the current main-frame load
    // Whether the page still answers; see window::PageWatch.
    window::PageWatch watch;
    guint probe_timer = 0;
    guint check_timer = 0;
    bool load_follows = false;      // the process is ended for a load asked for right after
};

Recovery*& the_recovery() {
    static Recovery* r = nullptr;
    return r;
}

bool is_http(const char* uri) { return uri && url::is_http_address(uri); }

void clear_source(guint& id) {
    if (id) g_source_remove(id);
    id = 0;
}

void retry_now(Recovery& r);

gboolean on_retry_timer(gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->retry_timer = 0;
    retry_now(*r);
    return G_SOURCE_REMOVE;
}

void show_error_page(Recovery& r, LoadFailure failure, const std::string& uri, int status) {
    clear_source(r.retry_timer);
    clear_source(r.load_timer);
    r.target = uri;
    r.error_shown = true;
    r.error_retries = failure != LoadFailure::Crashed;
    r.established = false;
    r.error_loading = true;
    r.error_started = false;
    const std::string html = window::error_page_html(failure, uri, uri, status);
    // Shown at the address that failed, so that the back-forward list and a
    // reload stay with what was asked for.
    webkit_web_view_load_alternate_html(r.view, html.c_str(), uri.c_str(), nullptr);
    if (r.error_retries) {
        const auto wait = r.schedule.next();
        r.retry_timer = g_timeout_add(static_cast<guint>(wait.count()), on_retry_timer, &r);
    }
}

void retry_now(Recovery& r) {
    if (!r.error_shown || !r.error_retries || r.target.empty()) return;
    if (webkit_web_view_is_loading(r.view) && !r.error_loading) return;  // an attempt is under way
    load_in_view(r.view, r.target);
}

struct LateFailure {
    Recovery* r;
    unsigned generation;
    unsigned sequence;
    LoadFailure failure;
    std::string uri;
    int status;
};

// Runs after every handler of the failure, a pending navigation included:
// the failure only counts when nothing newer was asked for meanwhile.
gboolean on_late_failure(gpointer data) {
    auto* f = static_cast<LateFailure*>(data);
    if (f->generation == f->r->generation && f->sequence == f->r->failures)
        show_error_page(*f->r, f->failure, f->uri, f->status);
    delete f;
    return G_SOURCE_REMOVE;
}

void fail_soon(Recovery& r, LoadFailure failure, const std::string& uri, int status = 0) {
    g_idle_add(on_late_failure, new LateFailure{&r, r.load_generation, ++r.failures, failure, uri, status});
}

gboolean on_load_timeout(gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->load_timer = 0;
    r->timed_out = true;
    webkit_web_view_stop_loading(r->view);
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            r->redirects = 0;
            r->timed_out = false;
            clear_source(r->load_timer);
            if (r->error_loading) {
                r->error_started = true;
            } else {
                r->load_generation = r->generation;
                r->load_timer = g_timeout_add_seconds(kLoadTimeoutSeconds, on_load_timeout, r);
            }
            break;
        case WEBKIT_LOAD_REDIRECTED:
            ++r->redirects;
            break;
        case WEBKIT_LOAD_COMMITTED:
            r->watch.page_committed();
            clear_source(r->load_timer);
            if (r->error_loading) {
                if (r->error_started) r->error_loading = r->error_started = false;
                break;
            }
            // A page of its own is back: retries and the back-off start over.
            r->error_shown = false;
            r->established = true;
            r->schedule.reset();
            clear_source(r->retry_timer);
            break;
        default:
            break;
    }
}

LoadFailure classify(const GError* error, const char* uri, const Recovery& r) {
    if (!r.tls_failed_uri.empty() && r.tls_failed_uri == uri) return LoadFailure::Insecure;
    // The engine's error for this carries no domain of its own to test.
    if (r.redirects >= window::kRedirectLimit) return LoadFailure::RedirectLoop;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::HostNotFound;
    if (error->domain == G_TLS_ERROR) return LoadFailure::Insecure;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return LoadFailure::TimedOut;
    return LoadFailure::Unreachable;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    clear_source(r->load_timer);
    if (r->error_loading) {
        // Our own page gave way to a newer load, or this is the end of the
        // load that it replaces: nothing to show either way.
        if (r->error_started) r->error_loading = r->error_started = false;
        return FALSE;
    }
    if (!error || !is_http(uri)) return FALSE;
    if (error->domain == WEBKIT_POLICY_ERROR && !r->server_error_uri.empty() && r->server_error_uri == uri) {
        r->server_error_uri.clear();
        fail_soon(*r, LoadFailure::ServerError, uri, r->server_error_status);
        return TRUE;
    }
    // Turned into a download, sent to the browser, or stopped on purpose.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
        error->domain == WEBKIT_PLUGIN_ERROR)
        return FALSE;
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    LoadFailure failure;
    if (cancelled) {
        if (!r->timed_out) return FALSE;
        failure = LoadFailure::TimedOut;
    } else {
        failure = classify(error, uri, *r);
    }
    r->timed_out = false;
    r->tls_failed_uri.clear();
    fail_soon(*r, failure, uri);
    return TRUE;  // instead of the engine's own error text
}

gboolean on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    static_cast<Recovery*>(data)->tls_failed_uri = uri ? uri : "";
    return FALSE;  // the load fails; load-failed shows our page
}

// A server error on the first page (or while recovering) is a failure to
// load the web app; later the app's own error pages are its business.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || r->established) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (status < 500 || status > 599 || !is_http(uri)) return FALSE;
    // Refused here; the load then fails, and the failure shows our page.
    r->server_error_uri = uri;
    r->server_error_status = static_cast<int>(status);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->watch.process_ended();
    clear_source(r->check_timer);
    if (r->load_follows) {
        // Ended for a reload or navigation the user asked for: that load
        // brings the new process. It still counts towards the limit.
        r->load_follows = false;
        r->crashes.record(window::Clock::now());
        return;
    }
    clear_source(r->load_timer);
    const char* current = webkit_web_view_get_uri(view);
    std::string uri = is_http(current) ? current : r->target;
    // The join was checked at start-up.
    if (uri.empty())
        if (auto first_page = join_address(r->web_app, "/app")) uri = first_page->href();
    if (r->crashes.record(window::Clock::now())) {
        show_error_page(*r, LoadFailure::Crashed, uri, 0);
        return;
    }
    // A new process comes with the next load.
    load_in_view(view, uri);
}

// --- a page that stops answering ------------------------------------------------

void end_web_process(Recovery& r, bool load_follows, const char* why) {
    std::fprintf(stderr, "olvary: the page stopped answering (%s); starting it again\n", why);
    r.load_follows = load_follows;
    // The engine reports the end right away, through web-process-terminated.
    webkit_web_view_terminate_web_process(r.view);
    r.load_follows = false;
}

gboolean on_check_timer(gpointer data);

void schedule_check(Recovery& r) {
    clear_source(r.check_timer);
    const auto at = r.watch.next_check();
    if (!at) return;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*at - window::PageWatch::Clock::now());
    r.check_timer = g_timeout_add(static_cast<guint>(std::max<long long>(0, wait.count())), on_check_timer, &r);
}

gboolean on_check_timer(gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->check_timer = 0;
    const bool asked = r->watch.user_waiting();
    if (r->watch.on_timer(window::PageWatch::Clock::now()) == window::PageWatch::Action::EndProcess)
        end_web_process(*r, false, asked ? "no answer to a request" : "no answer for 10 s");
    else
        schedule_check(*r);
    return G_SOURCE_REMOVE;
}

struct Probe {
    Recovery* r;
    unsigned number;
};

void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    // An error is an answer too: the engine had word from the page, or it has
    // no process left to ask.
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
        g_object_unref(value);
    probe->r->watch.probe_answered(probe->number);
    schedule_check(*probe->r);
    delete probe;
}

void send_probe(Recovery& r) {
    if (!r.watch.watching()) return;
    auto* probe = new Probe{&r, r.watch.probe_sent(window::PageWatch::Clock::now())};
    webkit_web_view_evaluate_javascript(r.view, "0", -1, nullptr, nullptr, nullptr, on_probe_answer, probe);
    schedule_check(r);
}

gboolean on_probe_timer(gpointer data) {
    send_probe(*static_cast<Recovery*>(data));
    return G_SOURCE_CONTINUE;
}

void on_responsive_changed(GObject*, GParamSpec*, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->watch.engine_responsive(webkit_web_view_get_is_web_process_responsive(r->view) != FALSE,
                               window::PageWatch::Clock::now());
    schedule_check(*r);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->watch.waiting_for_user();
    schedule_check(*r);
    return FALSE;
}

void on_page_in_use(WebKitWebView* view, bool load_follows) {
    Recovery* r = the_recovery();
    if (!r || r->view != view) return;
    if (r->watch.user_request(window::PageWatch::Clock::now()) == window::PageWatch::Action::EndProcess) {
        end_web_process(*r, load_follows, "asked for while stuck");
        return;
    }
    send_probe(*r);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    if (available) retry_now(*static_cast<Recovery*>(data));
}

gboolean on_window_focused(GtkWidget*, GdkEvent*, gpointer data) {
    retry_now(*static_cast<Recovery*>(data));
    return FALSE;
}

void on_window_mapped(GtkWidget*, gpointer data) { retry_now(*static_cast<Recovery*>(data)); }

void on_load_requested(WebKitWebView* view, const std::string&) {
    Recovery* r = the_recovery();
    if (!r || r->view != view) return;
    ++r->generation;
    r->error_loading = r->error_started = false;
    clear_source(r->retry_timer);
}

}  // namespace

void install_web_recovery(GtkWindow* window, WebKitWebView* view, const url::Url& web_app) {
    auto* r = new Recovery;  // lives as long as the window: the whole run
    r->window = window;
    r->view = view;
    r->web_app = web_app;
    the_recovery() = r;
    add_load_requested_hook(view, on_load_requested);
    add_page_use_hook(view, on_page_in_use);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), r);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), r);
    r->probe_timer = g_timeout_add_seconds(
        static_cast<guint>(window::PageWatch::kProbeEvery.count()), on_probe_timer, r);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), r);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
    g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), r);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_window_focused), r);
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), r);
}

}  // namespace olvary::platform
