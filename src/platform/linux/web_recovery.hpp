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

}  // namespace olvary::platform
