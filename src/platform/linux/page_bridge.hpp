// The page side of a window: the page bridge script and the host command
// bridge, and the host scripts' announcements passed on to the navigation
// policy and the notifications.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::platform {

// Call once per view, before its first load.
void install_page_bridge(App& app, WebKitWebView* view, const std::string& label, const url::Url& web_app);

// Fires a CustomEvent named `event` with the text `detail` at the view's
// top-level document, from the host's own script world and only while that
// document is on the web app's origin. False when the view has no bridge.
bool tell_web_app(WebKitWebView* view, const std::string& event, const std::string& detail);

}  // namespace olvary::platform
