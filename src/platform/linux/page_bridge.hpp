// The page side of a window: the page bridge script, the host command bridge,
// and the navigation and new-window rules.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::platform {

// Call once per view, before its first load.
void install_page_bridge(App& app, WebKitWebView* view, const std::string& label, const url::Url& web_app);

// Whether a download that the view's page started must not be saved: why
// not (already said on the error stream), or nothing to save it.
std::optional<std::string> refuse_download(WebKitWebView* view, const std::string& uri);
// Fires a CustomEvent named `event` with the text `detail` at the view's
// top-level document, from the host's own script world and only while that
// document is on the web app's origin. False when the view has no bridge.
bool tell_web_app(WebKitWebView* view, const std::string& event, const std::string& detail);

}  // namespace olvary::platform
