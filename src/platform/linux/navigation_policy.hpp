// A view's navigation, new-window, hand-over and download rules: what stays
// in the window, what goes to the browser or another program (asking first
// where the scheme calls for it), and which downloads are saved. The
// decisions are window/links' and window/downloads'.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace olvary::platform {

// Call once per view, before its first load.
void install_navigation_policy(WebKitWebView* view, const url::Url& web_app);

// The rules' part of the view's decide-policy and load-failed signals (see
// view_signals): true when they took the event.
bool navigation_decides_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
bool navigation_takes_failed_load(WebKitWebView* view, const char* uri, const GError* error);

// What the host scripts announce (see page_bridge): the frame of the latest
// input, a window-opening call (its JSON text) and a click on a download link.
void note_page_input(WebKitWebView* view, bool top, bool in_app_page);
void window_open_announced(WebKitWebView* view, std::string_view announcement);
void download_link_clicked(WebKitWebView* view, const std::string& url, bool in_app_page);

// Whether a download that the view's page started must not be saved: why
// not (already said on the error stream), or nothing to save it.
std::optional<std::string> refuse_download(WebKitWebView* view, const std::string& uri);

}  // namespace olvary::platform
