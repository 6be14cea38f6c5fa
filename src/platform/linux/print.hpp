// Printing the page: Ctrl+P and the page's own window.print() open the print
// dialog, with printing to a file going to the documents folder under the
// page's title.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace olvary::platform {

// Runs the print dialog for the view's page; returns when it is closed.
void print_page(GtkWindow* window, WebKitWebView* view);

// Gives window.print() the same defaults as print_page.
void install_print_defaults(WebKitWebView* view);

}  // namespace olvary::platform
