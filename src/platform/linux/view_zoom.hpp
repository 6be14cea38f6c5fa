// The main view's zoom level: applied from the settings file at start and
// saved there whenever a key changes it.
#pragma once

#include <webkit2/webkit2.h>

namespace olvary::platform {

// Applies the saved level now.
void install_view_zoom(WebKitWebView* view);

enum class ZoomChange { In, Out, Reset };
void change_view_zoom(WebKitWebView* view, ZoomChange change);

}  // namespace olvary::platform
