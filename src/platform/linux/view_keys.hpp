// The usual browser keys of the main window: reload, zoom, back and forward,
// the find bar, Ctrl+W and Ctrl+Q. Which key does what is
// window::command_for_key's; this only carries the commands out.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "app/app.hpp"

namespace olvary::platform {

// `close` is what a close request does (Ctrl+W does the same); the zoom level
// saved in the settings file is applied now.
void install_view_keys(App& app, GtkWindow* window, WebKitWebView* view, GtkWidget* find_bar,
                       std::function<void()> close);

}  // namespace olvary::platform
