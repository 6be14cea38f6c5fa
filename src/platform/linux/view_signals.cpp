#include "platform/linux/view_signals.hpp"

#include "platform/linux/downloads.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/web_recovery.hpp"

namespace olvary::platform {

namespace {

// The first behaviour that takes a decision ends it:
// 1. the navigation rules see every request and response first: the download
//    gate notes which frame each response is for, and an address that leaves
//    the program goes to the browser instead of loading here;
// 2. the recovery refuses a 5xx answer to the web app's first page, so that
//    its failure shows the program's own page instead of the server's;
// 3. what is left and cannot be shown is saved as a download.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    return navigation_decides_policy(view, decision, type) || recovery_decides_policy(view, decision, type) ||
           download_decides_policy(decision, type);
}

// 1. the host notes that the first page settled, whatever comes next;
// 2. the navigation rules hand an address the view could not show or reach
//    outside the web app to the browser, and the page stays as it was;
// 3. any other failure of the web app's own pages is the recovery's: the
//    program's error page instead of the engine's text.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    note_load_failed(view);
    return navigation_takes_failed_load(view, uri, error) || recovery_takes_failed_load(view, uri, error);
}

}  // namespace

void connect_view_signals(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace olvary::platform
