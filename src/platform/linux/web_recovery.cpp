/*
 * Ties the view's WebKit signals, the window's map and focus events and network changes to two
 * deciders, a window::LoadRecovery that chooses loads, retries and error pages, and a
 * window::PageWatch that judges whether the page still answers; this file only turns their answers
 * into loads, error pages, GLib timers and process ends. One Recovery is made by
 * install_web_recovery and reached either as the data pointer of a signal or through
 * the_recovery() by hooks and the exported functions, which ignore any other view. A load failure
 * is settled from an idle callback, and a page judged stuck has its web process ended, whose
 * termination handler then reloads or shows an error page.
 */
#include "platform/linux/web_recovery.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "app/address.hpp"
#include "platform/linux/host.hpp"
#include "url/url.hpp"
#include "window/page_watch.hpp"
#include "window/load_recovery.hpp"
#include "window/recovery.hpp"

namespace olvary::platform {

namespace {

// A main-frame load that has not committed by then is given up.
constexpr guint kLoadTimeoutSeconds = 30;

struct Recovery {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    url::Url web_app;
    // Decides every load, retry and error page; the callbacks below only report events to it and
    // carry out what it returns.
    window::LoadRecovery machine;
    // GLib source ids are 0 when nothing is pending, so clear_source may be called on any of
    // these. This one is the retry scheduled by show_error_page.
    guint retry_timer = 0;
    // The limit on a main-frame load that has started but not committed.
    guint load_timer = 0;
    // Whether the page still answers; see window::PageWatch.
    window::PageWatch watch;
    // Repeating source, started by install_web_recovery, that sends a probe every
    // PageWatch::kProbeEvery seconds.
    guint probe_timer = 0;
    // One-shot source set for the watch's next deadline by schedule_check.
    guint check_timer = 0;
};

// Null until install_web_recovery runs; the hooks and exported functions return early while it is.
Recovery*& the_recovery() {
    static Recovery* r = nullptr;
    return r;
}

// WebKit may hand over null URIs; the machine is given an empty view instead.
std::string_view or_empty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Removing and zeroing together keeps each field either 0 or a live source; timer callbacks zero
// their own field instead, since returning G_SOURCE_REMOVE already ends the source.
void clear_source(guint& id) {
    if (id) g_source_remove(id);
    id = 0;
}

void retry_now(Recovery& r) {
    // The machine is told whether the view is loading and returns an address only when a load
    // should start.
    if (auto target = r.machine.retry(webkit_web_view_is_loading(r.view) != FALSE)) load_in_view(r.view, *target);
}

gboolean on_retry_timer(gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->retry_timer = 0;
    retry_now(*r);
    return G_SOURCE_REMOVE;
}

// Both timers are cleared first, so neither an older retry nor the deadline of the failed load
// fires over the error page. Loading the HTML under page.address keeps the view's URI at the
// failed address. g_timeout_add reads retry_after's count as milliseconds.
void show_error_page(Recovery& r, const window::LoadRecovery::ErrorPage& page) {
    clear_source(r.retry_timer);
    clear_source(r.load_timer);
    const std::string html = window::error_page_html(page.failure, page.address, page.address, page.http_status);
    webkit_web_view_load_alternate_html(r.view, html.c_str(), page.address.c_str(), nullptr);
    if (page.retry_after)
        r.retry_timer = g_timeout_add(static_cast<guint>(page.retry_after->count()), on_retry_timer, &r);
}

// Heap-made by recovery_takes_failed_load and deleted by on_late_failure after one run.
struct LateFailure {
    Recovery* r;
    window::LoadRecovery::PendingFailure failure;
};

// Runs after every handler of the failure, a pending navigation included.
gboolean on_late_failure(gpointer data) {
    auto* f = static_cast<LateFailure*>(data);
    // The machine returns a page only when it still wants one shown once every handler has run.
    if (auto page = f->r->machine.failure_settled(f->failure)) show_error_page(*f->r, *page);
    delete f;
    return G_SOURCE_REMOVE;
}

// The machine learns of the timeout before the stop, so any failure the stop causes reaches it
// with the timeout already recorded.
gboolean on_load_timeout(gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->load_timer = 0;
    r->machine.load_timed_out();
    webkit_web_view_stop_loading(r->view);
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // An older deadline is dropped, and a new 30 s one is armed only when load_started
            // returns true.
            clear_source(r->load_timer);
            if (r->machine.load_started())
                r->load_timer = g_timeout_add_seconds(kLoadTimeoutSeconds, on_load_timeout, r);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            r->machine.redirected();
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The watch learns of every commit, while the pending retry is dropped only when the
            // machine returns true.
            r->watch.page_committed();
            clear_source(r->load_timer);
            if (r->machine.committed()) clear_source(r->retry_timer);
            break;
        default:
            break;
    }
}

// Checked in order: policy, handed-over downloads and plugins, cancellation from either WebKit's
// network domain or GIO, then DNS, TLS and GIO timeouts. A null error gives Unknown and any other
// GIO code gives Other.
window::EngineError engine_error(const GError* error) {
    using window::EngineError;
    if (!error) return EngineError::Unknown;
    if (error->domain == WEBKIT_POLICY_ERROR) return EngineError::Policy;
    if (error->domain == WEBKIT_DOWNLOAD_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return EngineError::HandedOver;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return EngineError::Cancelled;
    if (error->domain == G_RESOLVER_ERROR) return EngineError::NameNotResolved;
    if (error->domain == G_TLS_ERROR) return EngineError::Tls;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return EngineError::TimedOut;
    return EngineError::Other;
}


gboolean on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    // Only records the URI; the failure itself arrives through load-failed.
    static_cast<Recovery*>(data)->machine.tls_failed(or_empty(uri));
    return FALSE;  // the load fails; load-failed shows our page
}


// Runs for a crash and for end_web_process alike. The watch stops and its pending check goes, then
// the machine gets the view's URI, the address of "/app" and the time, and answers nothing, an
// error page or an address to load. first_page stays empty if the join fails.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->watch.process_ended();
    clear_source(r->check_timer);
    // The join was checked at start-up.
    std::string first_page;
    if (auto page = join_address(r->web_app, "/app")) first_page = page->href();
    const auto after = r->machine.process_ended(or_empty(webkit_web_view_get_uri(view)), first_page,
                                                window::Clock::now());
    using Kind = window::LoadRecovery::AfterProcessEnd::Kind;
    if (after.kind == Kind::Nothing) return;
    clear_source(r->load_timer);
    if (after.kind == Kind::ShowError)
        show_error_page(*r, *after.page);
    else
        load_in_view(view, after.address);  // a new process comes with the next load
}

// --- a page that stops answering ------------------------------------------------

void end_web_process(Recovery& r, bool load_follows, const char* why) {
    std::fprintf(stderr, "olvary: the page stopped answering (%s); starting it again\n", why);
    // Set around the terminate call because web-process-terminated runs inside it, so the machine
    // knows during that handler whether a load follows; it is reset to false afterwards.
    r.machine.ending_process(load_follows);
    // The engine reports the end right away, through web-process-terminated.
    webkit_web_view_terminate_web_process(r.view);
    r.machine.ending_process(false);
}

// schedule_check and on_check_timer call each other.
gboolean on_check_timer(gpointer data);

void schedule_check(Recovery& r) {
    clear_source(r.check_timer);
    const auto at = r.watch.next_check();
    if (!at) return;
    // A deadline already past gives a negative wait, clamped to 0 so the check runs on the next
    // main-loop turn; a deadline 250 ms ahead gives 250.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*at - window::PageWatch::Clock::now());
    r.check_timer = g_timeout_add(static_cast<guint>(std::max<long long>(0, wait.count())), on_check_timer, &r);
}

gboolean on_check_timer(gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->check_timer = 0;
    // Read before on_timer, which may change the watch, so the message says what the page was
    // waiting on.
    const bool asked = r->watch.user_waiting();
    if (r->watch.on_timer(window::PageWatch::Clock::now()) == window::PageWatch::Action::EndProcess)
        end_web_process(*r, false, asked ? "no answer to a request" : "no answer for 10 s");
    else
        schedule_check(*r);
    return G_SOURCE_REMOVE;
}

// The number that probe_sent gave, so the watch can match an answer to its probe.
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

// Evaluating "0" does no work in the page; its completion alone is the answer. The check is armed
// for the probe's deadline.
void send_probe(Recovery& r) {
    if (!r.watch.watching()) return;
    auto* probe = new Probe{&r, r.watch.probe_sent(window::PageWatch::Clock::now())};
    webkit_web_view_evaluate_javascript(r.view, "0", -1, nullptr, nullptr, nullptr, on_probe_answer, probe);
    schedule_check(r);
}

gboolean on_probe_timer(gpointer data) {
    send_probe(*static_cast<Recovery*>(data));
    // Keeps the probe timer repeating.
    return G_SOURCE_CONTINUE;
}

void on_responsive_changed(GObject*, GParamSpec*, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    // The engine's own responsiveness flag joins the probes as evidence, and its change moves the
    // next deadline.
    r->watch.engine_responsive(webkit_web_view_get_is_web_process_responsive(r->view) != FALSE,
                               window::PageWatch::Clock::now());
    schedule_check(*r);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    // A script dialog leaves the page waiting for the user; the watch is told so a long wait is
    // not taken for a hang, and FALSE lets WebKit show the dialog.
    auto* r = static_cast<Recovery*>(data);
    r->watch.waiting_for_user();
    schedule_check(*r);
    return FALSE;
}

// The page's own window.print() waits in its process for the print dialog,
// which the user may keep open as long as they like.
gboolean on_page_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    auto* r = static_cast<Recovery*>(data);
    r->watch.waiting_for_user();
    schedule_check(*r);
    return FALSE;
}

// The program uses the page: a stuck one has its process ended at once; otherwise a probe is sent
// ahead of the periodic ones.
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
    // A retry is tried only when the network comes back, not when it goes.
    if (available) retry_now(*static_cast<Recovery*>(data));
}

gboolean on_window_focused(GtkWidget*, GdkEvent*, gpointer data) {
    retry_now(*static_cast<Recovery*>(data));
    // FALSE lets the focus event reach GTK's own handlers.
    return FALSE;
}

void on_window_mapped(GtkWidget*, gpointer data) { retry_now(*static_cast<Recovery*>(data)); }

// A load the program asks for drops the pending retry, so the retry cannot replace it.
void on_load_requested(WebKitWebView* view, const std::string&) {
    Recovery* r = the_recovery();
    if (!r || r->view != view) return;
    r->machine.load_requested();
    clear_source(r->retry_timer);
}

}  // namespace

// The load deadline ends here whatever the outcome. A pending failure is settled from idle; the
// return value says whether the engine's own error text is held back.
bool recovery_takes_failed_load(WebKitWebView* view, const char* uri, const GError* error) {
    Recovery* r = the_recovery();
    if (!r || r->view != view) return false;
    clear_source(r->load_timer);
    auto answer = r->machine.load_failed(or_empty(uri), engine_error(error));
    if (answer.pending) g_idle_add(on_late_failure, new LateFailure{r, std::move(*answer.pending)});
    return answer.handled;  // our page instead of the engine's own error text
}

// Only response decisions for this view are judged; a missing response gives status 0 and a
// missing request an empty URI. Ignoring the decision keeps a refused response from being shown.
bool recovery_decides_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    Recovery* r = the_recovery();
    if (!r || r->view != view || type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE;
    if (!r->machine.refuse_response(status, or_empty(request ? webkit_uri_request_get_uri(request) : nullptr),
                                    main_frame))
        return false;
    webkit_policy_decision_ignore(decision);
    return true;
}

void install_web_recovery(GtkWindow* window, WebKitWebView* view, const url::Url& web_app) {
    // Never freed; every signal below keeps r as its data.
    auto* r = new Recovery;  // lives as long as the window: the whole run
    r->window = window;
    r->view = view;
    r->web_app = web_app;
    // Set before any hook is added, since the hooks find the Recovery through the_recovery().
    the_recovery() = r;
    add_load_requested_hook(view, on_load_requested);
    add_page_use_hook(view, on_page_in_use);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), r);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), r);
    g_signal_connect(view, "print", G_CALLBACK(on_page_print), r);
    r->probe_timer = g_timeout_add_seconds(
        static_cast<guint>(window::PageWatch::kProbeEvery.count()), on_probe_timer, r);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), r);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
    g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), r);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_window_focused), r);
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), r);
}

}  // namespace olvary::platform
