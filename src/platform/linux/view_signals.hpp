// The main view's signals that several behaviours answer, each with one
// handler that asks them in a stated order.
#pragma once

#include <webkit2/webkit2.h>

namespace olvary::platform {

// Call once, after the behaviours are installed on the view.
void connect_view_signals(WebKitWebView* view);

}  // namespace olvary::platform
