// The main window's behaviour: the start-hidden test, the pages permission
// set, the close rule and the one operation that brings the window forward.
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

// What a close request (the title bar's button, Ctrl+W) does to the main
// window: it hides while a tray shows the icon, the way back in; without
// one a hidden window could not be reached again, so it is minimised.
enum class CloseAction { Hide, Minimise };
CloseAction close_action(bool tray_icon_shown);

// A window shown on all workspaces carries this workspace number.
inline constexpr unsigned long kAllWorkspaces = 0xFFFFFFFFul;

// The workspace a window brought forward has to move to first: the current
// one, when the window sits on another. Nothing when either is unknown (no
// workspaces at all), when it is there already or on all of them.
std::optional<unsigned long> workspace_to_move_to(std::optional<unsigned long> window_workspace,
                                                  std::optional<unsigned long> current_workspace);

}  // namespace olvary::window
