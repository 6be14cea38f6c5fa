// The main window's find bar: a row above the view with the search entry,
// previous and next, the match count and a close button.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace olvary::platform {

// A hidden find bar for `view`, to be packed above it; filled on first use.
GtkWidget* create_find_bar(WebKitWebView* view);

// Shows it with the focus in its entry, its text selected and searched again.
void open_find_bar(GtkWidget* find_bar);

}  // namespace olvary::platform
