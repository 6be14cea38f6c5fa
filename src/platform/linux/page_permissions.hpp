// What a page may ask of the system: every permission request refused,
// WebKit's own notifications never shown, and the standard Notification
// interface for the web app's top-level pages, which goes through the
// `notify` command.
#pragma once

#include <webkit2/webkit2.h>

#include "url/url.hpp"

namespace olvary::platform {

void install_page_permissions(WebKitWebView* view, const url::Url& web_app);

}  // namespace olvary::platform
