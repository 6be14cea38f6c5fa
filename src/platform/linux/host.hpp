// The webview host on Linux: GTK windows with a WebKitGTK view, looked up by
// label, and the run loop of the program.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::platform {

// Runs right after a window is created and configured, before it is shown.
using WindowCreatedHook = std::function<void(App&, const std::string& label, GtkWindow*)>;
void add_window_created_hook(WindowCreatedHook hook);

// Every load the program itself asks of a view goes through load_in_view, so
// that its watchers learn of it before the engine does.
using LoadRequestedHook = std::function<void(WebKitWebView*, const std::string& uri)>;
void add_load_requested_hook(LoadRequestedHook hook);
void load_in_view(WebKitWebView* view, const std::string& uri);

GtkWindow* find_gtk_window(std::string_view label);
WebKitWebView* find_webview(std::string_view label);

// Fills app.find_window.
void install_host(App& app);

// Enters a new window and its view in the table under `label`, then runs the
// window-created hooks.
void register_window(App& app, const std::string& label, GtkWindow* window, WebKitWebView* view);

// Runs the start-up sequence and the event loop; returns the exit status.
int run(App& app, const std::function<Status(App&)>& setup);

}  // namespace olvary::platform
