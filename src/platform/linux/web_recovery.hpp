// Brings the window's page back: a new web content process when the old one
// ends, and the program's own error page with retries when the web app
// cannot be loaded.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "url/url.hpp"

namespace olvary::platform {

// Call before the first load of the view.
void install_web_recovery(GtkWindow* window, WebKitWebView* view, const url::Url& web_app);

// The recovery's part of the view's load-failed and decide-policy signals
// (see view_signals): true when it took the event.
bool recovery_takes_failed_load(WebKitWebView* view, const char* uri, const GError* error);
bool recovery_decides_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

}  // namespace olvary::platform
