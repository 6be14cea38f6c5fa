// The main window's behaviour: the start-hidden test, the pages permission
// set, and the one operation that brings the window forward.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::window {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kPagesPermissionSet = "olvary-pages";

// True when any argument, the program path included, is exactly "--hidden".
bool start_hidden(const std::vector<std::string>& args);

// Lets the web application's pages in the main window call `notify`.
// The "/*" join is done by the caller (a failed join is fatal there).
Status grant_page_permissions(App& app, const url::Url& pages_pattern);

// Un-minimise, show and focus; each failure ignored. Nothing when there is
// no main window. `activation_token` is the startup-notification token of
// the launch or notification click that asks for the window, if any.
std::optional<WindowHandle> show_main_window(App& app, const std::string& activation_token = {});

}  // namespace olvary::window
